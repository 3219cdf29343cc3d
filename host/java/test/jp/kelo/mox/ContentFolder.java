package jp.kelo.mox;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;
import org.junit.rules.ExternalResource;

/**
 * Temporary folders below the working directory, where content paths resolve on this host. As a
 * rule it removes every folder it made, with everything in it, when its test (or class) ends,
 * whether the test passed or not; nothing is made until a test asks.
 */
public final class ContentFolder extends ExternalResource {
    private final List<Path> folders = new ArrayList<>();

    /** A new empty folder named from prefix; its path relative to the working directory. */
    public synchronized Path newFolder(String prefix) throws IOException {
        Path folder = Files.createTempDirectory(Paths.get(""), prefix);
        folders.add(folder);
        return folder;
    }

    @Override
    protected synchronized void after() {
        for (Path folder : folders) {
            if (!Files.exists(folder)) {
                continue;  // the test removed it itself
            }
            try (Stream<Path> entries = Files.walk(folder)) {
                entries.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
            } catch (IOException e) {
                throw new IllegalStateException("cannot remove " + folder, e);
            }
        }
        folders.clear();
    }
}
