package jp.kelo.mox;

import java.io.File;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.rules.TemporaryFolder;

/**
 * A temporary folder inside the working directory, where content paths resolve on this host;
 * as a rule it is made before its test (or class) and removed with everything in it after,
 * whether the test passed or not.
 */
public final class ContentFolder extends TemporaryFolder {
    public ContentFolder() {
        super(new File(System.getProperty("user.dir")));
    }

    /** A file of the folder by its path relative to the working directory (a content path). */
    public Path contentPath(String name) {
        return Paths.get("").toAbsolutePath().relativize(getRoot().toPath()).resolve(name);
    }
}
