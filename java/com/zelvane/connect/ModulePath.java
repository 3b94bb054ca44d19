package com.zelvane.connect;

import java.io.File;
import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.jar.JarFile;

/**
 * What the VM's module path holds, read as files: a jar there whose module the VM did not resolve is on no class
 * loader, so a resource in it is missing for the loader though the user put the jar on the VM's command line.
 */
final class ModulePath {
    private ModulePath() {
    }

    /**
     * The jar (or exploded module folder) on {@code modulePath} that holds {@code resource}, or null when none does or
     * there is no module path: each entry is a jar, an exploded module, or a folder of jars and exploded modules.
     */
    static String holder(String modulePath, String resource) {
        if (modulePath == null) return null;
        for (String entry : modulePath.split(File.pathSeparator)) {
            if (entry.isEmpty()) continue;
            Path p = Paths.get(entry);
            if (holds(p, resource)) return p.toString();
            if (!Files.isDirectory(p)) continue;
            try (DirectoryStream<Path> inside = Files.newDirectoryStream(p)) {
                for (Path q : inside) {
                    if (holds(q, resource)) return q.toString();
                }
            } catch (IOException | RuntimeException e) {
                // A folder that cannot be listed holds nothing the VM could have resolved either.
            }
        }
        return null;
    }

    private static boolean holds(Path p, String resource) {
        if (Files.isDirectory(p)) return Files.isRegularFile(p.resolve(resource));
        if (!Files.isRegularFile(p) || !p.getFileName().toString().endsWith(".jar")) return false;
        try (JarFile jar = new JarFile(p.toFile())) {
            return jar.getEntry(resource) != null;
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }
}
