package com.zelvane.connect;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Every message the loader gives, each one template whose {@code <parts>} are filled in order: a failure is made
 * by {@code fail}, the reason a cache folder is refused or cannot be used by {@code why}. The README's
 * Troubleshooting list has every template, checked by a test; the other classes of the loader build no message text
 * of their own, and the words the report gives for each place it looked are here too. This class calls none of
 * them.
 */
final class LoaderMessages {
    private static final String PREFIX = "zvJniConnect: ";

    private LoaderMessages() {
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Where the loader looked: the module and the connection library
    // ---------------------------------------------------------------------------------------------------------------

    static UnsatisfiedLinkError cannotBeLoaded(RuntimeException e) {
        return fail("the native module cannot be loaded: <error>", e);
    }

    static UnsatisfiedLinkError moduleIsAFolder(Path module) {
        return fail("the native module <file> is a folder, not a library file (zv.connect.jni.path)", module);
    }

    static UnsatisfiedLinkError moduleNotFound(Path module) {
        return fail("the native module <file> was not found (zv.connect.jni.path)", module);
    }

    static UnsatisfiedLinkError moduleFoundNowhere(String name, String places) {
        return fail("the native module <name> was not found: looked in <places>", name, places);
    }

    static UnsatisfiedLinkError jarHasNoModuleFor(String platform, String modules, String places) {
        return fail("this jar has no native module for <platform>; it has <modules>; looked in <places>", platform,
                modules, places);
    }

    static UnsatisfiedLinkError libraryIsAFolder(Path library) {
        return fail("the connection library <file> is a folder, not a library file (zv.connect.library)", library);
    }

    static UnsatisfiedLinkError libraryNotFound(Path library) {
        return fail("the connection library <file> was not found (zv.connect.library)", library);
    }

    static UnsatisfiedLinkError libraryFoundNowhere(String needed, String places) {
        return fail("the connection library <needed> was not found: looked in <places>; install it where the system "
                + "finds libraries, or name it with zv.connect.library (or, for tests, zv.connect.library=loopback "
                + "with the loopback jar on the class path)", needed, places);
    }

    static UnsatisfiedLinkError loopbackOnUnknownPlatform() {
        return fail("the loopback library is carried only for the platforms the loader knows");
    }

    /** A platform the loader has no name for, as the VM names it. */
    static String unknownPlatform(String osName, String osArch) {
        return osName + " " + osArch + " (not a known platform)";
    }

    /** The place named when the jar carries no modules. */
    static String jarWithoutModules() {
        return "this jar, which carries no native modules";
    }

    /** The place {@code java.library.path} was, for the message: its absolute folders, and the entries skipped. */
    static String javaLibraryPathLooked(String folders, String skipped) {
        return "java.library.path (" + (folders.isEmpty() ? "empty" : folders)
                + (skipped.isEmpty() ? "" : "; skipped, not absolute: " + skipped) + ")";
    }

    // ---------------------------------------------------------------------------------------------------------------
    // What the report says of each place (zv.connect.debug, and the jar's own report)
    // ---------------------------------------------------------------------------------------------------------------

    static final String TAKEN = "taken", NOT_THERE = "not there", SKIPPED = "skipped", NONE = "none";
    static final String SKIPPED_NOT_ABSOLUTE =
            "skipped: not an absolute folder (the working folder is never searched)";
    static final String HELD_BY_ANOTHER_CLASS_LOADER = "held by another class loader of this VM";
    /** The {@code <how>} of {@link #notTheModule} for a file on {@code java.library.path}. */
    static final String FOUND_ON_LIBRARY_PATH = "found on java.library.path";

    static String platformNote(String platform) {
        return "platform " + platform;
    }

    /** The {@code <how>} of {@link #notTheModule} for a file a property names. */
    static String namedBy(String property) {
        return "named by " + property;
    }

    static String passedOver(String builtFor) {
        return "passed over: built for " + builtFor;
    }

    static String refusedBecause(String why) {
        return "refused: " + why;
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Where the connection library was looked for (LibrarySearch): the places, the entries skipped, in words
    // ---------------------------------------------------------------------------------------------------------------

    static final String LD_LIBRARY_PATH = "LD_LIBRARY_PATH", RUNPATH = "the module's RUNPATH",
            SYSTEM_FOLDERS = "the system's folders", VM_FOLDER = "the VM's folder", PATH = "PATH";

    static String ldLibraryPathEntrySkipped(String entry) {
        return "LD_LIBRARY_PATH entry '" + entry + "': not an absolute folder (the working folder is never searched)";
    }

    static String runpathEntrySkipped(String entry, Path module) {
        return "RUNPATH entry '" + entry + "' of " + module + ": not an absolute folder";
    }

    static String pathEntrySkipped(String entry) {
        return "PATH entry '" + entry + "': not a full path (the working folder is never searched)";
    }

    /** The Linux search in words: {@code ldFolders} null when LD_LIBRARY_PATH is not set, the others joined. */
    static String linuxLooked(String ldFolders, String runpathFolders, Path ldCache, boolean cacheRead,
            String systemFolders) {
        List<String> parts = new ArrayList<>();
        parts.add(LD_LIBRARY_PATH + " (" + (ldFolders == null ? "not set" : ldFolders.isEmpty() ? "no absolute folder"
                : ldFolders) + ")");
        if (!runpathFolders.isEmpty()) parts.add(RUNPATH + " (" + runpathFolders + ")");
        parts.add(cacheRead ? ldCache.toString() : ldCache + " (unreadable)");
        parts.add(SYSTEM_FOLDERS + " (" + systemFolders + ")");
        return String.join(", ", parts);
    }

    /** The Windows search in words: the VM's folder ({@code bin}, null when unknown), the system's, PATH's. */
    static String windowsLooked(String bin, String systemFolders, String pathFolders) {
        return (bin != null ? VM_FOLDER + " (" + bin + "), " : "") + SYSTEM_FOLDERS + " (" + systemFolders + "), "
                + PATH + " (" + pathFolders + ")";
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The cache folders
    // ---------------------------------------------------------------------------------------------------------------

    static UnsatisfiedLinkError namedCacheUnusable(String folder, String why) {
        return fail("the cache folder <folder> named by zv.connect.cache cannot be used: <why>; name a folder that "
                + "only you may write, on a file system that allows running code", folder, why);
    }

    static UnsatisfiedLinkError noCacheFolder(String candidates) {
        return fail("no cache folder can hold the module this jar carries: <candidates>; set zv.connect.cache to a "
                + "folder only you may write", candidates);
    }

    /** The candidates of {@link #noCacheFolder} when there were none. */
    static String noCandidates() {
        return "none was given";
    }

    /** Where the private folder, tried when the temporary folder's name is taken, comes from. */
    static String privateFolderFrom() {
        return "a private folder in java.io.tmpdir for this VM alone";
    }

    // ---------------------------------------------------------------------------------------------------------------
    // What a file is, before it is loaded, and why its load failed
    // ---------------------------------------------------------------------------------------------------------------

    /** The {@code <role>} of a file in the messages about it. */
    static final String MODULE = "native module", LIBRARY = "connection library";

    /** What a file that is no library of this platform's format was built for, in the report. */
    static String noLibraryOfThisPlatform() {
        return "no library of this platform";
    }

    /** What an unreadable file was built for, in the report. */
    static String unreadableFile() {
        return "an unreadable file";
    }

    /** A library of the other system's format: PE when {@code windows}, else ELF. */
    static UnsatisfiedLinkError otherSystemsLibrary(String role, Path file, boolean windows) {
        return fail("the <role> <file> is a <system> library (<format>), not one for <this>, so it is not loaded",
                role, file, system(windows), format(windows), system(!windows));
    }

    /** A file with no header of this system's format: PE when {@code windows}, else ELF. */
    static UnsatisfiedLinkError notALibrary(String role, Path file, boolean windows) {
        return fail("the <role> <file> is not a library at all: it has no <format> header, so it is not loaded",
                role, file, format(windows));
    }

    private static String system(boolean windows) {
        return windows ? "Windows" : "Linux";
    }

    private static String format(boolean windows) {
        return windows ? "PE" : "ELF";
    }

    static UnsatisfiedLinkError builtForOtherArch(String role, Path file, String builtFor, String arch) {
        return fail("the <role> <file> is built for <arch>; this VM runs on <platform>, so it is not loaded", role,
                file, builtFor, arch);
    }

    static UnsatisfiedLinkError notTheLibrary(String library, int lacking, int total, Path module) {
        return fail("the connection library <library> is not zvDllConnect: it lacks <count> of the <total> operations "
                + "<module> uses, so the module is not loaded", library, lacking, total, module);
    }

    static UnsatisfiedLinkError notTheModule(Path file, String how) {
        return fail("the file <file> <how> is not the module zvJniConnect: it has none of the module's native methods",
                file, how);
    }

    static UnsatisfiedLinkError otherLibraryBound(Path module, String other, String library, String needed) {
        return fail("the native module <module> bound to the connection library <other>, not to <library> named by "
                + "zv.connect.library: a loaded library is taken for the module's <needed> only when that is its "
                + "SONAME (or, for the module extracted from the jar, through the link the loader makes beside it), "
                + "and the system's search (LD_LIBRARY_PATH, then the module's own folder) found <other> first; give "
                + "the library that SONAME, or remove <other> from the search", module, other, library, needed,
                other, other);
    }

    static UnsatisfiedLinkError libraryLacksOperations(String library, List<String> operations, Path module,
            String reason) {
        return fail("the connection library <library> lacks <operations>, so it is another version of "
                + "zvDllConnect than <module> was built for (<reason>)", library,
                (operations.size() == 1 ? "the operation " : "the operations ") + String.join(", ", operations),
                module, reason);
    }

    /** The {@code <library>} of {@link #libraryLacksOperations} when the user named none. */
    static String libraryBound(String needed) {
        return "the " + needed + " it bound to";
    }

    static UnsatisfiedLinkError libraryLacksAnImport(String library, Path module, String reason) {
        return fail("the connection library <library> lacks an operation that <module> imports, so it is another "
                + "version of zvDllConnect (<reason>)", library, module, reason);
    }

    static UnsatisfiedLinkError libraryOfModuleNotFound(Path module, String needed, String searched, String reason) {
        return fail("the native module <file> was found, but the connection library <needed> it needs was not: it is "
                + "looked for <searched>, or named by zv.connect.library (<reason>)", module, needed, searched,
                reason);
    }

    /** The {@code <searched>} of {@link #libraryOfModuleNotFound} on Windows. */
    static String windowsSearch() {
        return "in the application's folder, the system folders, the current folder and on PATH";
    }

    /** The {@code <searched>} of {@link #libraryOfModuleNotFound} on Linux. */
    static String linuxSearch(Path module, String ldLibraryPath) {
        return "beside " + module.getFileName() + " (" + module.toAbsolutePath().getParent() + ") and on "
                + "LD_LIBRARY_PATH (" + (ldLibraryPath == null || ldLibraryPath.isEmpty() ? "not set" : ldLibraryPath)
                + ")";
    }

    /** A cache folder whose file system lets no module be mapped: a default one is passed over for the next. */
    static final class CacheCannotRun extends UnsatisfiedLinkError {
        private static final long serialVersionUID = 1L;
        /** Why the folder is passed over, for the list of candidates. */
        final String why;

        CacheCannotRun(String message, String why) {
            super(message);
            this.why = why;
        }
    }

    static UnsatisfiedLinkError cacheNoexec(Path folder, String reason) {
        return new CacheCannotRun(fail("the cache folder <folder> is on a file system mounted noexec, where no module "
                + "can be loaded: set zv.connect.cache to a folder on another file system (<reason>)", folder, reason)
                .getMessage(), why("no module can be loaded from it: <reason>", reason));
    }

    static UnsatisfiedLinkError cannotLoad(String role, Path file, String reason) {
        return fail("the <role> <file> was found but cannot be loaded: <reason>", role, file, reason);
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The jar, the extraction and the lock
    // ---------------------------------------------------------------------------------------------------------------

    static UnsatisfiedLinkError indexUnreadable(String index, IOException e) {
        return fail("the jar's index of native modules (<index>) cannot be read: <error>", index, e);
    }

    static UnsatisfiedLinkError jarLacks(String resource) {
        return fail("the jar lists <resource> but lacks it", resource);
    }

    static UnsatisfiedLinkError jarDamaged(String resource) {
        return fail("the jar's <resource> is damaged: its SHA-256 is not the one the jar's index gives", resource);
    }

    static UnsatisfiedLinkError jarUnreadable(String resource, IOException e) {
        return fail("the jar's <resource> cannot be read: <error>", resource, e);
    }

    static UnsatisfiedLinkError cachedModuleChanged(Path file) {
        return fail("the cached module <file> does not hold the jar's module after it was written; it is not loaded",
                file);
    }

    static UnsatisfiedLinkError copyHeldElsewhere(Path file) {
        return fail("the copy <file> of the cached module, made for this class loader alone, is held by another one",
                file);
    }

    static UnsatisfiedLinkError lockTimeout(Path lock, long seconds) {
        return fail("the cache's lock <file> is still held by another process after <seconds> s; end that process if "
                + "it hangs, or set zv.connect.cache to another folder", lock, seconds);
    }

    static UnsatisfiedLinkError lockInterrupted(Path lock) {
        return fail("interrupted while waiting for the cache's lock <file>", lock);
    }

    static UnsatisfiedLinkError loopbackMissing(String resource) {
        return fail("zv.connect.library=loopback takes the loopback library from the class path, but no jar on it has "
                + "<resource>: add the loopback jar of this version to the class path", resource);
    }

    static UnsatisfiedLinkError noUser(Exception e) {
        return fail("the user this VM runs as cannot be determined, so the cache's owner cannot be checked: "
                + "<error>", e);
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Why a cache folder is refused or cannot be used: the <why> of the messages above
    // ---------------------------------------------------------------------------------------------------------------

    static String cannotBeWritten(IOException e) {
        return why("it cannot be written: <error>", e);
    }

    /** The owner named when the system cannot name it. */
    static String anotherAccount() {
        return "another account";
    }

    static String refused(Path folder, String why) {
        return why("<folder> is refused: <why>", folder, why);
    }

    static String othersMayWrite() {
        return why("others may write to it");
    }

    static String groupMayWrite() {
        return why("its group may write to it");
    }

    static String entryNotYours(Object entry) {
        return why("others may write to it, and <entry> in it is not yours", entry);
    }

    static String belongsTo(String owner) {
        return why("it belongs to <owner>", owner);
    }

    static String mayChange(String principal) {
        return why("<principal> may change it", principal);
    }

    static String becameLink() {
        return why("it has become a link");
    }

    static String nameTaken(String owner) {
        return why("the name is taken by <owner>", owner);
    }

    static String nameChanged(Object error) {
        return why("the name changed while it was checked (<error>)", error);
    }

    static String notAFolder(Path file) {
        return why("<file> is not a folder", file);
    }

    static String cannotBeMade(Object error) {
        return why("it cannot be made: <error>", error);
    }

    /** The error of {@link #cannotBeWritten} for a cached file too large to be the module. */
    static String tooLarge(Path file) {
        return file + " is too large for a module";
    }

    static String mountedNoexec() {
        return why("its file system is mounted noexec, where no module can be loaded");
    }

    static String readOnlyWithoutModule(Path folder) {
        return why("it cannot be written, and <folder> holds no module of this version", folder);
    }

    static String linkOf(String owner) {
        return why("it is a link of <owner>", owner);
    }

    static String tooManyLinks() {
        return why("too many links lead on from it");
    }

    static String noAtomicMove(Path folder) {
        return why("the file system of <folder> cannot move a file into place in one step", folder);
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Building messages
    // ---------------------------------------------------------------------------------------------------------------

    private static final Pattern PART = Pattern.compile("<[a-z]+>");

    /** A failure of the loader, its message made from {@code template}. */
    private static UnsatisfiedLinkError fail(String template, Object... parts) {
        return new UnsatisfiedLinkError(PREFIX + fill(template, parts));
    }

    /** The reason a cache folder is refused or cannot be used, made from {@code template}. */
    private static String why(String template, Object... parts) {
        return fill(template, parts);
    }

    private static String fill(String template, Object... parts) {
        Matcher m = PART.matcher(template);
        StringBuffer out = new StringBuffer();
        int i = 0;
        while (m.find()) {
            Object part = i < parts.length ? parts[i++] : m.group();
            m.appendReplacement(out, Matcher.quoteReplacement(String.valueOf(part)));
        }
        m.appendTail(out);
        return out.toString();
    }
}
