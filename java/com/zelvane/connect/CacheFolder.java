package com.zelvane.connect;

import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;

/**
 * One place the cache of extracted modules may be, and the order they are tried in. Whether a place may be used is
 * {@link TrustedFolder}'s to decide.
 */
final class CacheFolder {
    /** A folder: where bundled modules are extracted to. */
    static final String PROPERTY = "zv.connect.cache";

    /** Where a candidate comes from: its order is the order they are tried in. */
    enum Kind {
        /** {@code zv.connect.cache}: used or refused, nothing else tried. */
        NAMED,
        /** The user's own cache folder. */
        USER,
        /** A folder of the user's own in {@code java.io.tmpdir}, named by the numeric user id. */
        TEMP,
        /** A fresh folder for this VM alone, when the temporary folder's name is taken. */
        PRIVATE
    }

    final Kind kind;
    final String path;
    final String from;

    CacheFolder(Kind kind, String path, String from) {
        this.kind = kind;
        this.path = path;
        this.from = from;
    }

    @Override
    public String toString() {
        return LoaderMessages.place(path, from);
    }

    /**
     * The folders to try, in order: {@code zv.connect.cache} alone when it is set; else the user's cache folder
     * ({@code LOCALAPPDATA} on Windows when it is a full path; {@code XDG_CACHE_HOME} when absolute, else
     * {@code ~/.cache}, elsewhere), then a folder in {@code java.io.tmpdir} named by {@code id} (the numeric user id;
     * the user's name on Windows, which has none). A fresh private folder follows at run time when that name is taken
     * ({@link #privateAfter}).
     */
    static List<CacheFolder> candidates(Platform platform, Function<String, String> property,
            Function<String, String> env, String id) {
        List<CacheFolder> c = new ArrayList<>();
        String set = property.apply(PROPERTY);
        if (set != null && !set.trim().isEmpty()) {
            c.add(new CacheFolder(Kind.NAMED, set, PROPERTY));
            return c;
        }
        char sep = platform.separator();
        String module = Platform.MODULE;
        if (platform.windows) {
            String local = env.apply("LOCALAPPDATA");
            if (local != null && Platform.windowsFullyQualified(local)) {
                c.add(new CacheFolder(Kind.USER, join(local, sep, module), "LOCALAPPDATA"));
            }
        } else {
            String xdg = env.apply("XDG_CACHE_HOME");
            String home = property.apply("user.home");
            if (xdg != null && xdg.startsWith("/")) {
                c.add(new CacheFolder(Kind.USER, join(xdg, sep, module), "XDG_CACHE_HOME"));
            } else if (home != null && home.startsWith("/") && !home.equals("/")) {
                c.add(new CacheFolder(Kind.USER, join(home, sep, ".cache" + sep + module), "user.home"));
            }
        }
        String tmp = property.apply("java.io.tmpdir");
        if (tmp != null && !tmp.isEmpty()) {
            c.add(new CacheFolder(Kind.TEMP, join(tmp, sep, module + "-" + id.replaceAll("[^A-Za-z0-9._-]", "_")),
                    "java.io.tmpdir"));
        }
        return c;
    }

    /** The private folder to try next when {@code taken}'s name is someone else's: in the same folder. */
    static CacheFolder privateAfter(CacheFolder taken) {
        String parent = Paths.get(taken.path).toAbsolutePath().getParent().toString();
        return new CacheFolder(Kind.PRIVATE, parent, LoaderMessages.privateFolderFrom());
    }

    private static String join(String folder, char sep, String name) {
        return folder + (folder.endsWith(String.valueOf(sep)) ? "" : String.valueOf(sep)) + name;
    }
}
