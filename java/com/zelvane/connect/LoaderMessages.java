package com.zelvane.connect;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collection;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Every text the loader gives. A failure ({@code fail}) and the reason a file or folder is refused ({@code fill})
 * are each one template whose {@code <parts>} are bound by name, as the README's Troubleshooting list shows them
 * (a test holds the two alike); the words of the debug report and of the jar's own report are plain methods that
 * take what they name, and so are the lines of {@code java -jar --export}. The other classes of the loader build no
 * text of their own (the summary of a trace, {@code --trace-summary}, is a table of {@link TraceSummary}'s own), and
 * this class calls none of them.
 */
final class LoaderMessages {
    private static final String PREFIX = "zvJniConnect: ";
    /** A part of a template, {@code <name>}; first, as the constants below are filled as the class is initialised. */
    private static final Pattern PART = Pattern.compile("<([a-z]+)>");

    private LoaderMessages() {
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Where the loader looked: the module and the connection library
    // ---------------------------------------------------------------------------------------------------------------

    static UnsatisfiedLinkError cannotBeLoaded(RuntimeException e) {
        return fail("the native module cannot be loaded: <error>", "error", e);
    }

    static UnsatisfiedLinkError moduleIsAFolder(Path module) {
        return fail("the native module <file> is a folder, not a library file (zv.connect.jni.path)", "file", module);
    }

    static UnsatisfiedLinkError moduleNotFound(Path module) {
        return fail("the native module <file> was not found (zv.connect.jni.path)", "file", module);
    }

    static UnsatisfiedLinkError moduleFoundNowhere(String name, List<String> places) {
        return fail("the native module <name> was not found: looked in <places>", "name", name,
                "places", String.join(", ", places));
    }

    static UnsatisfiedLinkError jarHasNoModuleFor(String platform, Collection<String> modules, List<String> places) {
        return fail("this jar has no native module for <platform>; it has <modules>; looked in <places>",
                "platform", platform, "modules", modules.isEmpty() ? NONE : String.join(", ", modules),
                "places", String.join(", ", places));
    }

    static UnsatisfiedLinkError libraryIsAFolder(Path library) {
        return fail("the connection library <file> is a folder, not a library file (zv.connect.library)",
                "file", library);
    }

    static UnsatisfiedLinkError libraryNotFound(Path library) {
        return fail("the connection library <file> was not found (zv.connect.library)", "file", library);
    }

    static UnsatisfiedLinkError libraryFoundNowhere(String needed, String places) {
        return fail("the connection library <needed> was not found: looked in <places>; install it where the system "
                + "finds libraries, or name it with zv.connect.library (or, for tests, zv.connect.library=loopback "
                + "with the loopback jar on the class path)", "needed", needed, "places", places);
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
    static String javaLibraryPathLooked(String folders, List<String> skipped) {
        List<String> quoted = new ArrayList<>();
        for (String entry : skipped) quoted.add("'" + entry + "'");
        return "java.library.path (" + (folders.isEmpty() ? "empty" : folders)
                + (skipped.isEmpty() ? "" : "; skipped, not absolute: " + String.join(" ", quoted)) + ")";
    }

    // ---------------------------------------------------------------------------------------------------------------
    // What the report says of each place (zv.connect.debug, and the jar's own report)
    // ---------------------------------------------------------------------------------------------------------------

    static final String TAKEN = "taken", NOT_THERE = "not there", SKIPPED = "skipped", NONE = "none";
    static final String SKIPPED_NOT_ABSOLUTE =
            "skipped: not an absolute folder (the working folder is never searched)";
    static final String HELD_BY_ANOTHER_CLASS_LOADER = "held by another class loader of this VM";
    /** The {@code <how>} of {@link #otherLibraryBound} for a connection library the loader found itself. */
    static final String FOUND_ON_THE_SEARCH = "that the loader found where the system looks for libraries";
    /** The {@code <how>} of {@link #notTheModule} for a file on {@code java.library.path}. */
    static final String FOUND_ON_LIBRARY_PATH = "found on java.library.path";

    /** How each line of the debug report starts on standard error. */
    static final String DEBUG_PREFIX = "zvJniConnect: debug: ";
    /** How the report's line of a failed load starts. */
    static final String FAILED = "failed: ";

    static String platformNote(String platform) {
        return "platform " + platform;
    }

    /** A place the loader looked, and where it comes from: a property, a search path, a folder's origin. */
    static String place(Object what, String from) {
        return what + " (" + from + ")";
    }

    /** An entry of {@code java.library.path}, as the report names it. */
    static String libraryPathEntry(String entry) {
        return "java.library.path entry '" + entry + "'";
    }

    /** A place and what became of it: taken, or why it was passed over or refused. */
    static String outcome(Object place, String what) {
        return place + ": " + what;
    }

    /** A file loaded, in the report: {@code role} is {@link #MODULE} or {@link #LIBRARY}. */
    static String loaded(String role, Path file) {
        return "loaded the " + role + " " + file;
    }

    /** The {@code <how>} of {@link #notTheModule} for a file a property names. */
    static String namedBy(String property) {
        return "named by " + property;
    }

    /** A file the loader found and did not take, in the report: {@code why} is one of the reasons below. */
    static String passedOver(String why) {
        return "passed over: " + why;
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

    /** Why a file found on the search is passed over: another architecture. */
    static String builtFor(String arch) {
        return "built for " + arch;
    }

    /** Why a file found on the search is passed over: no library of this system's format, or the other system's. */
    static String notALibraryOf(boolean windows, boolean otherSystems) {
        return otherSystems ? "a " + system(!windows) + " library (" + format(!windows) + ")"
                : "not a library: it has no " + format(windows) + " header";
    }

    /** Why a file found on the search is passed over: the module's operations it does not define. */
    static String lacks(List<String> operations) {
        return "it lacks " + operations(operations);
    }

    /** Why a file found on the search is passed over: it lacks most of the module's operations. */
    static String lacksMost(int lacking, int total) {
        return "it is not zvDllConnect: it lacks " + lacking + " of the " + total + " operations the module uses";
    }

    /** Why a file found on the search is passed over: another account could put its own code in its place. */
    static String othersMayChange(String why) {
        return "others may change it: " + why;
    }

    /** The files passed over, each with its reason ({@link #place}), after the places looked in. */
    static String passedOverFiles(List<String> files) {
        return files.isEmpty() ? "" : "; passed over " + String.join("; ", files);
    }

    static UnsatisfiedLinkError othersMayChangeNamed(String role, Path file, String how, String why) {
        return fail("the <role> <file> <how> is not loaded: others may change it: <why>; keep it where only you (and "
                + "root) may write, on every folder of its path", "role", role, "file", file, "how", how, "why", why);
    }

    static UnsatisfiedLinkError moduleHeldElsewhere(Path file, String how) {
        return fail("the native module <file> <how> is loaded by another class loader of this VM already, and the VM "
                + "lets one class loader alone load a file: load zvJniConnect's classes in one class loader the others "
                + "share, or let the module the jar carries load, which gives each class loader a copy of its own",
                "file", file, "how", how);
    }

    static UnsatisfiedLinkError loopbackNotResolved(String jar, String module) {
        return fail("zv.connect.library=loopback takes the loopback library from the class path or from its module, "
                + "but the loopback jar <jar> is on the module path and its module is not resolved: add --add-modules "
                + "<module> to the VM's options (or put the jar on the class path)", "jar", jar, "module", module);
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
                + "only you may write, on a file system that allows running code", "folder", folder, "why", why);
    }

    /** No cache folder can be used: {@code refused} are the candidates, each with why ({@link #outcome}). */
    static UnsatisfiedLinkError noCacheFolder(List<String> refused) {
        return fail("no cache folder can hold the module this jar carries: <candidates>; set zv.connect.cache to a "
                + "folder only you may write", "candidates", refused.isEmpty() ? "none was given"
                        : String.join("; ", refused));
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

    /** Why a file found on the search is passed over, or cannot be judged: it cannot be read. */
    static String unreadableFile() {
        return "an unreadable file";
    }

    /** A library of the other system's format: PE when {@code windows}, else ELF. */
    static UnsatisfiedLinkError otherSystemsLibrary(String role, Path file, boolean windows) {
        return fail("the <role> <file> is a <system> library (<format>), not one for <this>, so it is not loaded",
                "role", role, "file", file, "system", system(windows), "format", format(windows),
                "this", system(!windows));
    }

    /** A file with no header of this system's format: PE when {@code windows}, else ELF. */
    static UnsatisfiedLinkError notALibrary(String role, Path file, boolean windows) {
        return fail("the <role> <file> is not a library at all: it has no <format> header, so it is not loaded",
                "role", role, "file", file, "format", format(windows));
    }

    private static String system(boolean windows) {
        return windows ? "Windows" : "Linux";
    }

    private static String format(boolean windows) {
        return windows ? "PE" : "ELF";
    }

    static UnsatisfiedLinkError builtForOtherArch(String role, Path file, String builtFor, String arch) {
        return fail("the <role> <file> is built for <arch>; this VM runs on <platform>, so it is not loaded",
                "role", role, "file", file, "arch", builtFor, "platform", arch);
    }

    static UnsatisfiedLinkError notTheLibrary(String library, int lacking, int total, Path module) {
        return fail("the connection library <library> is not zvDllConnect: it lacks <count> of the <total> operations "
                + "<module> uses, so the module is not loaded", "library", library, "count", lacking, "total", total,
                "module", module);
    }

    static UnsatisfiedLinkError notTheModule(Path file, String how) {
        return fail("the file <file> <how> is not the module zvJniConnect: it has none of the module's native methods",
                "file", file, "how", how);
    }

    static UnsatisfiedLinkError otherLibraryBound(Path module, String other, String library, String how,
            String needed) {
        return fail("the native module <module> binds to the connection library <other>, not to <library> <how>: a "
                + "loaded library is taken for the module's <needed> only when that is its "
                + "SONAME (or, for the module extracted from the jar, through the link the loader makes beside it), "
                + "and the system's search (LD_LIBRARY_PATH, then the module's own folder) found <other> first; give "
                + "the library that SONAME, or remove <other> from the search", "module", module, "other", other,
                "library", library, "how", how, "needed", needed);
    }

    static UnsatisfiedLinkError linkerSearchOpen(String library, String how, String needed, Path folder, String why) {
        return fail("the connection library <library> <how> does not carry the SONAME <needed>, so the system's linker "
                + "looks for <needed> itself when the module loads, first in the LD_LIBRARY_PATH folder <folder>, "
                + "where another account could put its own (<why>): give the library that SONAME, or take that folder "
                + "off LD_LIBRARY_PATH", "library", library, "how", how, "needed", needed, "folder", folder,
                "why", why);
    }

    static UnsatisfiedLinkError libraryLacksOperations(String library, List<String> operations, Path module,
            String reason) {
        return fail("the connection library <library> lacks <operations>, so it is another version of "
                + "zvDllConnect than <module> was built for (<reason>)", "library", library,
                "operations", operations(operations), "module", module,
                "reason", reason);
    }

    /** The {@code <library>} of {@link #libraryLacksOperations} when the user named none. */
    static String libraryBound(String needed) {
        return "the " + needed + " it bound to";
    }

    static UnsatisfiedLinkError libraryLacksAnImport(String library, Path module, String reason) {
        return fail("the connection library <library> lacks an operation that <module> imports, so it is another "
                + "version of zvDllConnect (<reason>)", "library", library, "module", module, "reason", reason);
    }

    static UnsatisfiedLinkError libraryOfModuleNotFound(Path module, String needed, String searched, String reason) {
        return fail("the native module <file> was found, but the connection library <needed> it needs was not: it is "
                + "looked for <searched>, or named by zv.connect.library (<reason>)", "file", module, "needed", needed,
                "searched", searched, "reason", reason);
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
                + "can be loaded: set zv.connect.cache to a folder on another file system (<reason>)", "folder", folder,
                "reason", reason)
                .getMessage(), fill("no module can be loaded from it: <reason>", "reason", reason));
    }

    static UnsatisfiedLinkError cannotLoad(String role, Path file, String reason) {
        return fail("the <role> <file> was found but cannot be loaded: <reason>", "role", role, "file", file,
                "reason", reason);
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The jar, the extraction and the lock
    // ---------------------------------------------------------------------------------------------------------------

    static UnsatisfiedLinkError indexUnreadable(String index, IOException e) {
        return fail("the jar's index of native modules (<index>) cannot be read: <error>", "index", index, "error", e);
    }

    static UnsatisfiedLinkError jarLacks(String resource) {
        return fail("the jar lists <resource> but lacks it", "resource", resource);
    }

    static UnsatisfiedLinkError jarDamaged(String resource) {
        return fail("the jar's <resource> is damaged: its SHA-256 is not the one the jar's index gives",
                "resource", resource);
    }

    static UnsatisfiedLinkError jarUnreadable(String resource, IOException e) {
        return fail("the jar's <resource> cannot be read: <error>", "resource", resource, "error", e);
    }

    static UnsatisfiedLinkError cachedModuleChanged(Path file) {
        return fail("the cached module <file> does not hold the jar's module after it was written; it is not loaded",
                "file", file);
    }

    static UnsatisfiedLinkError copyHeldElsewhere(Path file) {
        return fail("the copy <file> of the cached module, made for this class loader alone, is held by another one",
                "file", file);
    }

    static UnsatisfiedLinkError lockTimeout(Path lock, long seconds) {
        return fail("the cache's lock <file> is still held by another process after <seconds> s; end that process if "
                + "it hangs, or set zv.connect.cache to another folder", "file", lock, "seconds", seconds);
    }

    static UnsatisfiedLinkError lockInterrupted(Path lock) {
        return fail("interrupted while waiting for the cache's lock <file>", "file", lock);
    }

    static UnsatisfiedLinkError loopbackMissing(String resource) {
        return fail("zv.connect.library=loopback takes the loopback library from the class path, but no jar on it has "
                + "<resource>: add the loopback jar of this version to the class path", "resource", resource);
    }

    static UnsatisfiedLinkError noUser(Exception e) {
        return fail("the user this VM runs as cannot be determined, so the cache's owner cannot be checked: "
                + "<error>", "error", e);
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Why a cache folder is refused or cannot be used: the <why> of the messages above
    // ---------------------------------------------------------------------------------------------------------------

    /** The owner named when the system cannot name it. */
    static final String ANOTHER_ACCOUNT = "another account";
    static final String OTHERS_MAY_WRITE = fill("others may write to it");
    static final String GROUP_MAY_WRITE = fill("its group may write to it");
    static final String BECAME_LINK = fill("it has become a link");
    static final String TOO_MANY_LINKS = fill("too many links lead on from it");
    static final String MOUNTED_NOEXEC = fill("its file system is mounted noexec, where no module can be loaded");

    static String refused(Path folder, String why) {
        return fill("<folder> is refused: <why>", "folder", folder, "why", why);
    }

    static String cannotBeWritten(IOException e) {
        return fill("it cannot be written: <error>", "error", e);
    }

    static String entryNotYours(Object entry) {
        return fill("others may write to it, and <entry> in it is not yours", "entry", entry);
    }

    static String belongsTo(String owner) {
        return fill("it belongs to <owner>", "owner", owner);
    }

    static String mayChange(String principal) {
        return fill("<principal> may change it", "principal", principal);
    }

    static String linkOf(String owner) {
        return fill("it is a link of <owner>", "owner", owner);
    }

    static String nameTaken(String owner) {
        return fill("the name is taken by <owner>", "owner", owner);
    }

    static String nameChanged(Object error) {
        return fill("the name changed while it was checked (<error>)", "error", error);
    }

    static String notAFolder(Path file) {
        return fill("<file> is not a folder", "file", file);
    }

    static String cannotBeMade(Object error) {
        return fill("it cannot be made: <error>", "error", error);
    }

    static String readOnlyWithoutModule(Path folder) {
        return fill("it cannot be written, and <folder> holds no module of this version", "folder", folder);
    }

    static String noAtomicMove(Path folder) {
        return fill("the file system of <folder> cannot move a file into place in one step", "folder", folder);
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The trace (zv.connect.trace)
    // ---------------------------------------------------------------------------------------------------------------

    static UnsatisfiedLinkError traceFileExists(Object file, String setting) {
        return fail("the trace file <file> named by <setting> exists already: a trace is always a new file, never "
                + "written over another; remove it or name a new one", "file", file, "setting", setting);
    }

    static UnsatisfiedLinkError traceFolderMissing(Object file, String setting) {
        return fail("the trace file <file> named by <setting> cannot be made: its folder does not exist", "file", file,
                "setting", setting);
    }

    static UnsatisfiedLinkError traceLineBreak(Object path) {
        return fail("the path <path> holds a line break, which the tracing library's configuration cannot carry",
                "path", path);
    }

    static UnsatisfiedLinkError noTracer(String platform, String setting) {
        return fail("this jar has no tracing library for <platform>, so <setting> cannot be followed",
                "platform", platform, "setting", setting);
    }

    static UnsatisfiedLinkError traceNotMade(Object tracer, Object file) {
        return fail("the tracing library <tracer> did not make the trace file <file>: the system refused it (a file "
                + "of that name appeared meanwhile, or the folder cannot be written)", "tracer", tracer, "file", file);
    }

    /** Why a library's missing operations are known before the load, when a trace is asked for. */
    static final String CHECKED_FOR_TRACE = "its symbols, read before the tracing library was put in front of it";

    static String tracingNote(Object file, Object tracer) {
        return "tracing every call into " + file + " through " + tracer;
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The jar's own report (java -jar)
    // ---------------------------------------------------------------------------------------------------------------

    static String reportTitle(String version) {
        return "zvJniConnect " + version;
    }

    static String reportVm(String name, String version, String os, String arch) {
        return "VM: " + name + " " + version + " (" + os + " " + arch + ")";
    }

    /** One line of what the load looked at, under the title. */
    static String reportStep(String line) {
        return "  " + line;
    }

    static String reportNotLoaded(String why) {
        return "not loaded: " + why;
    }

    static String reportModule(Path module) {
        return "module: " + (module != null ? module : "loaded by another class loader of this VM");
    }

    static String reportLibrary(Path library) {
        return "connection library: " + (library != null ? library : "the one the system found");
    }

    static String reportVersion(String version) {
        return "library version: " + version;
    }

    /** The operations the library lacks of the module's {@code operations}: none known where the list is empty. */
    static String reportLacking(List<String> operations, List<String> lacking) {
        return "operations the library lacks: " + (operations.isEmpty() ? "not known on this platform"
                : lacking.isEmpty() ? "none of " + operations.size() : String.join(", ", lacking));
    }

    /** The operations named, for the messages about a library that lacks them. */
    private static String operations(List<String> operations) {
        return (operations.size() == 1 ? "the operation " : "the operations ") + String.join(", ", operations);
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The modules written into a folder (java -jar --export)
    // ---------------------------------------------------------------------------------------------------------------

    static String exportUsage(String export, String allPlatforms) {
        return "usage: java -jar zvjniconnect-<version>.jar " + export + " <folder> [" + allPlatforms + "]";
    }

    static String exportNoModules() {
        return "this jar carries no native modules: export from the complete jar";
    }

    static String exportNoModuleFor(String platform, Collection<String> modules, String allPlatforms) {
        return "this jar has no native module for " + platform + "; it has " + String.join(", ", modules) + " ("
                + allPlatforms + " exports them)";
    }

    static String exportWrote(Path file, String platform, String sha256) {
        return "wrote " + file + " (" + platform + ", SHA-256 " + sha256 + ")";
    }

    static String exportRefused(Path folder, String why) {
        return "the modules are not written into " + folder + ": " + why;
    }

    static String exportFailed(Path folder, Exception e) {
        return "the modules cannot be written into " + folder + ": " + e;
    }

    /** The VM option that sets {@code property} to {@code value}. */
    static String setting(String property, Object value) {
        return "-D" + property + "=" + value;
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Filling a template
    // ---------------------------------------------------------------------------------------------------------------

    /** A failure of the loader, its message {@code template} filled by {@link #fill}. */
    private static UnsatisfiedLinkError fail(String template, Object... bindings) {
        return new UnsatisfiedLinkError(PREFIX + fill(template, bindings));
    }

    /**
     * {@code template} with each {@code <name>} in it replaced by the value bound to that name: {@code bindings} are
     * pairs, each a name and its value, a name once however often the template uses it. A part with no value stays
     * as it is: a message about a failure never fails itself (the catalogue's test finds such a part).
     */
    private static String fill(String template, Object... bindings) {
        Map<Object, Object> values = new HashMap<>();
        for (int i = 0; i + 1 < bindings.length; i += 2) values.put(bindings[i], bindings[i + 1]);
        Matcher m = PART.matcher(template);
        StringBuffer out = new StringBuffer();
        while (m.find()) {
            Object value = values.containsKey(m.group(1)) ? values.get(m.group(1)) : m.group();
            m.appendReplacement(out, Matcher.quoteReplacement(String.valueOf(value)));
        }
        m.appendTail(out);
        return out.toString();
    }
}
