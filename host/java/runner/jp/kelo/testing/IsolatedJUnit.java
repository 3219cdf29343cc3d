package jp.kelo.testing;

import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.List;
import org.junit.runner.JUnitCore;
import org.junit.runner.Result;
import org.junit.runner.notification.Failure;

/**
 * Runs JUnit test classes that are loaded by a class loader of their own, as an application's
 * classes are on a device: the system class loader does not see them. A native thread that
 * looks up a host class with the system class loader then fails, so these runs prove that the
 * runtime looks classes up through the loader of the application.
 *
 * Usage: IsolatedJUnit <jar>[:<jar>...] <test class>...
 */
public final class IsolatedJUnit {
    public static void main(String[] args) throws Exception {
        if (args.length < 2) {
            System.err.println("usage: IsolatedJUnit <jar>[:<jar>...] <test class>...");
            System.exit(2);
        }
        List<URL> urls = new ArrayList<>();
        for (String path : args[0].split(File.pathSeparator)) {
            urls.add(new File(path).toURI().toURL());
        }
        ClassLoader system = ClassLoader.getSystemClassLoader();
        boolean ok = true;
        try (URLClassLoader loader = new URLClassLoader(urls.toArray(new URL[0]), system)) {
            for (int i = 1; i < args.length; ++i) {
                Class<?> testClass = Class.forName(args[i], true, loader);
                if (testClass.getClassLoader() != loader) {
                    System.err.println(args[i] + " is visible to the system class loader");
                    System.exit(2);
                }
                Result result = new JUnitCore().run(testClass);
                for (Failure failure : result.getFailures()) {
                    System.err.println(failure.toString());
                    System.err.println(failure.getTrace());
                }
                System.out.printf("%s: %d run, %d failed%n", args[i], result.getRunCount(),
                        result.getFailureCount());
                ok &= result.wasSuccessful();
            }
        }
        System.exit(ok ? 0 : 1);
    }
}
