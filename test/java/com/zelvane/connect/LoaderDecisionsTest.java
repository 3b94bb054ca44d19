package com.zelvane.connect;

import static org.junit.jupiter.api.Assertions.*;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.zelvane.connect.testing.Mounts;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.UnaryOperator;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The loader's pure parts: the platform table and the headers it reads, the cache's candidates, the steps and the
 * paths on each platform, and the Windows folders' owners and ACLs as synthetic views.
 */
class LoaderDecisionsTest {
    private static final int EM_ARM = 40, EM_X86_64 = 62;

    /** The first 52 bytes of a little-endian 32-bit ELF file for {@code machine} with {@code flags}. */
    private static byte[] elf32(int machine, int flags) {
        ByteBuffer b = ByteBuffer.allocate(52).order(ByteOrder.LITTLE_ENDIAN);
        b.put(new byte[] {0x7f, 'E', 'L', 'F', 1, 1, 1, 0});
        b.position(18);
        b.putShort((short) machine);
        b.position(36);
        b.putInt(flags);
        return b.array();
    }

    @ParameterizedTest(name = "{0} / {1} / abi ''{2}'' / binary {3} -> {4}")
    @CsvSource(nullValues = "none", value = {
        "Linux,          amd64,   none,      none,       linux-x86_64",
        "Linux,          x86_64,  none,      none,       linux-x86_64",
        "LINUX,          X86-64,  none,      none,       linux-x86_64",
        "Linux 6.1,      amd64,   none,      none,       linux-x86_64",
        "linux,          x64,     none,      none,       linux-x86_64",
        "Linux,          aarch64, none,      none,       linux-aarch64",
        "Linux,          ARM64,   none,      none,       linux-aarch64",
        "Linux,          arm,     gnueabihf, none,       linux-armhf",
        "Linux,          arm32,   gnueabihf, none,       linux-armhf",
        "Linux,          armv7,   gnueabihf, none,       linux-armhf",
        "Linux,          armv7l,  gnueabihf, none,       linux-armhf",
        "Linux,          armhf,   gnueabihf, none,       linux-armhf",
        "Linux,          armv7l,  gnueabi,   none,       none",
        "Linux,          arm,     gnueabi,   hard-float, none",
        "Linux,          arm,     '',        hard-float, linux-armhf",
        "Linux,          arm,     none,      hard-float, linux-armhf",
        "Linux,          arm,     '',        soft-float, none",
        "Linux,          arm,     '',        x86_64,     none",
        "Linux,          arm,     '',        unreadable, none",
        "Windows 10,     amd64,   none,      none,       windows-x86_64",
        "Windows Server 2022, amd64, none,   none,       windows-x86_64",
        "Windows 11,     aarch64, none,      none,       windows-aarch64",
        "Mac OS X,       aarch64, none,      none,       none",
        "Linux,          riscv64, none,      none,       none",
        "Linux,          i386,    none,      none,       none",
        "FreeBSD,        amd64,   none,      none,       none",
    })
    void thePlatformTableNormalisesTheVmsNames(String os, String arch, String abi, String binary, String expected) {
        byte[] header = binary == null ? null
                : binary.equals("hard-float") ? elf32(EM_ARM, 0x05000400)
                : binary.equals("soft-float") ? elf32(EM_ARM, 0x05000200)
                : binary.equals("x86_64") ? elf32(EM_X86_64, 0x400) : null;
        Platform p = Platform.of(os, arch, () -> LibraryHeader.hardFloat(abi, () -> header));
        assertEquals(expected, p == null ? null : p.name);
    }

    /**
     * The platform of this VM, from its own properties: the ABI it says it runs, else (no property) the header of
     * the binary that runs it (here an x86_64 one, which is no hard-float ARM binary).
     */
    @ParameterizedTest(name = "{0} / {1} / abi ''{2}'' -> {3}")
    @CsvSource(nullValues = "none", value = {
        "Linux,      amd64, none,      linux-x86_64",
        "Linux,      arm,   gnueabihf, linux-armhf",
        "Linux,      arm,   gnueabi,   none",
        "Linux,      arm,   none,      none",
        "Windows 11, amd64, none,      windows-x86_64",
    })
    void thePlatformOfThisVmIsReadFromItsOwnProperties(String os, String arch, String abi, String expected) {
        assumeTrue(Path.of(System.getProperty("java.home"), "bin", "java").toFile().isFile()
                && "amd64".equals(System.getProperty("os.arch")), "skipped: the VM's binary is not an x86_64 one");
        Map<String, String> saved = new HashMap<>();
        for (String k : new String[] {"os.name", "os.arch", "sun.arch.abi"}) saved.put(k, System.getProperty(k));
        try {
            System.setProperty("os.name", os);
            System.setProperty("os.arch", arch);
            if (abi == null) System.clearProperty("sun.arch.abi"); else System.setProperty("sun.arch.abi", abi);
            Platform p = Platform.current();
            assertEquals(expected, p == null ? null : p.name);
        } finally {
            saved.forEach((k, v) -> {
                if (v == null) System.clearProperty(k); else System.setProperty(k, v);
            });
        }
    }

    /** The hard-float flag as the linker writes it into real binaries of this machine, where they are installed. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("installedJavaBinaries")
    void theHardFloatFlagIsReadFromRealBinaries(Path java) throws Exception {
        assumeTrue(Files.isRegularFile(java), "not installed: " + java);
        byte[] header = new byte[52];
        try (var in = Files.newInputStream(java)) {
            assertEquals(52, in.readNBytes(header, 0, 52));
        }
        assertEquals(java.toString().contains("armhf"), LibraryHeader.hardFloat(null, () -> header), java.toString());
    }

    static Stream<Path> installedJavaBinaries() {
        Path host = Path.of(System.getProperty("java.home"), "bin", "java");
        Path jvms = host.toAbsolutePath().getParent().getParent().getParent();
        return Stream.of(host, jvms.resolve("java-17-openjdk-armhf/bin/java"), jvms.resolve("java-17-openjdk-arm64/bin/java"));
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(nullValues = "none", delimiter = '|', value = {
        "set by the property    | linux-x86_64   | /srv/zv    | /run/cache | /home/u | none      | NAMED /srv/zv",
        "XDG_CACHE_HOME         | linux-x86_64   | none       | /run/cache | /home/u | none      | USER /run/cache/zvJniConnect, TEMP /tmp/zvJniConnect-1001",
        "XDG_CACHE_HOME relative| linux-x86_64   | none       | rel/cache  | /home/u | none      | USER /home/u/.cache/zvJniConnect, TEMP /tmp/zvJniConnect-1001",
        "home                   | linux-aarch64  | none       | none       | /home/u | none      | USER /home/u/.cache/zvJniConnect, TEMP /tmp/zvJniConnect-1001",
        "no home                | linux-x86_64   | none       | none       | /       | none      | TEMP /tmp/zvJniConnect-1001",
        "home unknown           | linux-x86_64   | none       | none       | ?       | none      | TEMP /tmp/zvJniConnect-1001",
        "LOCALAPPDATA           | windows-x86_64 | none       | none       | C:\\Users\\u | C:\\Users\\u\\AppData\\Local | USER C:\\Users\\u\\AppData\\Local\\zvJniConnect, TEMP C:\\Temp\\zvJniConnect-1001",
        "LOCALAPPDATA relative  | windows-x86_64 | none       | none       | C:\\Users\\u | AppData\\Local | TEMP C:\\Temp\\zvJniConnect-1001",
        "LOCALAPPDATA rooted    | windows-x86_64 | none       | none       | C:\\Users\\u | \\AppData | TEMP C:\\Temp\\zvJniConnect-1001",
        "Windows, none          | windows-x86_64 | none       | none       | C:\\Users\\u | none      | TEMP C:\\Temp\\zvJniConnect-1001",
        "Windows, the property  | windows-x86_64 | D:\\cache | none      | C:\\Users\\u | C:\\Local | NAMED D:\\cache",
    })
    void theCacheCandidatesAreThePropertyAloneElseTheUsersCacheThenTheTempFolderByUserId(String why, String platform,
            String property, String xdg, String home, String localAppData, String expected) {
        Platform p = platformNamed(platform);
        Map<String, String> props = new HashMap<>();
        if (property != null) props.put(CacheFolder.PROPERTY, property);
        props.put("user.home", home);
        props.put("user.name", "?");
        props.put("java.io.tmpdir", p.windows ? "C:\\Temp\\" : "/tmp");
        Map<String, String> env = new HashMap<>();
        if (xdg != null) env.put("XDG_CACHE_HOME", xdg);
        if (localAppData != null) env.put("LOCALAPPDATA", localAppData);
        String actual = CacheFolder.candidates(p, props::get, env::get, "1001").stream().map(c -> c.kind + " " + c.path)
                .collect(Collectors.joining(", "));
        assertEquals(expected, actual, why);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "Linux, no library     | linux-x86_64   | /c/1.0.0-ab  | - | load /c/1.0.0-ab/libzvJniConnect.so",
        "Linux, a library      | linux-x86_64   | /c/1.0.0-ab  | /opt/conn/libconn.so | "
                + "link /c/1.0.0-ab/with-*/libzvDllConnect.so -> /opt/conn/libconn.so; load /c/1.0.0-ab/with-*/libzvJniConnect.so",
        "Windows, no library   | windows-x86_64 | C:\\c\\1.0.0-ab | - | load C:\\c\\1.0.0-ab\\zvJniConnect.dll",
        "Windows, a library    | windows-x86_64 | C:\\c\\1.0.0-ab | D:\\conn\\zvDllConnect.dll | load C:\\c\\1.0.0-ab\\zvJniConnect.dll",
    })
    void theLibraryIsLinkedUnderTheNeededNameBesideTheModuleOnlyOnLinux(String why, String platform,
            String folder, String library, String expected) {
        List<CacheExtraction.Step> steps = CacheExtraction.cacheSteps(platformNamed(platform), folder,
                library.equals("-") ? null : library);
        String actual = steps.stream().map(Object::toString).collect(Collectors.joining("; "));
        assertTrue(actual.matches(globToRegex(expected)), why + ": " + actual);
    }

    /** Paths as Windows places them: drive-rooted on the user folder's drive, relative to a drive only on its own. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(nullValues = "none", delimiter = '|', value = {
        "Linux, absolute         | linux-x86_64   | /opt/libconn.so    | /home/u       | /opt/libconn.so",
        "Linux, relative         | linux-x86_64   | lib/libconn.so     | /home/u       | /home/u/lib/libconn.so",
        "Linux, relative, in /   | linux-x86_64   | lib/libconn.so     | /             | /lib/libconn.so",
        "Windows, the root of D: | windows-x86_64 | D:\\                | C:\\app       | D:\\",
        "Windows, a drive alone  | windows-x86_64 | c:                 | C:\\app       | C:\\app\\",
        "Windows, UNC, shortest  | windows-x86_64 | \\\\s               | C:\\app       | \\\\s",
        "Windows, drive          | windows-x86_64 | D:\\conn\\x.dll    | C:\\app       | D:\\conn\\x.dll",
        "Windows, drive, slashes | windows-x86_64 | D:/conn/x.dll      | C:\\app       | D:/conn/x.dll",
        "Windows, UNC            | windows-x86_64 | \\\\srv\\s\\x.dll  | C:\\app       | \\\\srv\\s\\x.dll",
        "Windows, relative       | windows-x86_64 | conn\\x.dll        | C:\\app       | C:\\app\\conn\\x.dll",
        "Windows, relative, \\ | windows-x86_64 | x.dll              | C:\\app\\     | C:\\app\\x.dll",
        "Windows, drive-rooted   | windows-x86_64 | \\libs\\x.dll      | C:\\app       | C:\\libs\\x.dll",
        "Windows, rooted, slash  | windows-x86_64 | /libs/x.dll        | D:\\work\\app | D:\\libs/x.dll",
        "Windows, rooted on share| windows-x86_64 | \\libs\\x.dll      | \\\\srv\\s\\app | \\\\srv\\s\\libs\\x.dll",
        "Windows, rooted on a share itself | windows-x86_64 | \\libs\\x.dll | \\\\srv\\s | \\\\srv\\s\\libs\\x.dll",
        "Windows, rooted, a server alone | windows-x86_64 | \\libs\\x.dll | \\\\srv | \\\\srv\\libs\\x.dll",
        "Windows, this drive     | windows-x86_64 | c:x.dll            | C:\\app       | C:\\app\\x.dll",
        "Windows, other drive    | windows-x86_64 | D:x.dll            | C:\\app       | none",
    })
    void pathsAreMadeAbsoluteByThePlatformsOwnRules(String why, String platform, String path, String userDir,
            String expected) {
        assertEquals(expected, platformNamed(platform).absolute(path, userDir), why);
    }

    @org.junit.jupiter.api.Test
    void eachLibraryGetsAFolderOfItsOwnSoThatVmsWithDifferentLibrariesNeverShareALink() {
        Platform linux = platformNamed("linux-x86_64");
        String a = CacheExtraction.cacheSteps(linux, "/c/v", "/a/libconn.so").get(0).path;
        String b = CacheExtraction.cacheSteps(linux, "/c/v", "/b/libconn.so").get(0).path;
        assertNotEquals(a, b);
        assertEquals(a, CacheExtraction.cacheSteps(linux, "/c/v", "/a/libconn.so").get(0).path,
                "the same library, the same folder");
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "/x/m.so | /x/m.so: /x/m.so: file too short                 | file too short",
        "/x/m.so | /x/m.so: invalid ELF header                      | invalid ELF header",
        "/x/m.so | Can't load library: /x/m.so                      | Can't load library: /x/m.so",
        "/x/m.so | /x/m.so:                                         | /x/m.so:",
    })
    void theSystemsReasonLosesOnlyTheRepeatedFileName(String file, String message, String expected) {
        assertEquals(expected, Refusals.systemReason(file, message.trim()));
    }

    /**
     * Where the loader looks for the connection library, in the linker's order: LD_LIBRARY_PATH's absolute folders
     * once each (empty and relative entries skipped, never the working folder), the module's RUNPATH ({@code $ORIGIN}
     * its folder, relative entries skipped), the files the linker's cache lists, then the platform's folders; and
     * the same search in words. {@code @} is a scratch folder, the module in {@code @/m}, the cache
     * {@code @/ld.so.cache} ("none": unreadable, "-": listing nothing of the name).
     */
    @ParameterizedTest(name = "LD_LIBRARY_PATH ''{1}'', RUNPATH ''{2}'', cache {3} on {0}")
    @CsvSource(nullValues = "none", delimiter = '|', quoteCharacter = '"', value = {
        "linux-x86_64  | none          | none | none | /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /lib /usr/lib | - "
                + "| LD_LIBRARY_PATH (not set), @/ld.so.cache (unreadable), the system's folders "
                + "(/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib:/usr/lib)",
        "linux-x86_64  | /a:/b         | none | none | /a /b /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /lib /usr/lib "
                + "| - | LD_LIBRARY_PATH (/a:/b), @/ld.so.cache (unreadable), the system's folders "
                + "(/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib:/usr/lib)",
        "linux-x86_64  | :/a::rel:/a:. | none | none | /a /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /lib /usr/lib "
                + "| '' '' 'rel' '.' | LD_LIBRARY_PATH (/a), @/ld.so.cache (unreadable), the system's folders "
                + "(/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib:/usr/lib)",
        "linux-aarch64 | ''            | none | none | /lib/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu /lib /usr/lib "
                + "| '' | LD_LIBRARY_PATH (no absolute folder), @/ld.so.cache (unreadable), the system's folders "
                + "(/lib/aarch64-linux-gnu:/usr/lib/aarch64-linux-gnu:/lib:/usr/lib)",
        "linux-armhf   | /a;/b         | none | none "
                + "| /a /b /lib/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf /lib /usr/lib "
                + "| - | LD_LIBRARY_PATH (/a:/b), @/ld.so.cache (unreadable), the system's folders "
                + "(/lib/arm-linux-gnueabihf:/usr/lib/arm-linux-gnueabihf:/lib:/usr/lib)",
        "linux-x86_64  | /a | $ORIGIN:${ORIGIN}/sub:/opt/r:rel:/opt/r:/a | none "
                + "| /a @/m @/m/sub /opt/r /a /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /lib /usr/lib | 'rel' "
                + "| LD_LIBRARY_PATH (/a), the module's RUNPATH (@/m:@/m/sub:/opt/r:/a), @/ld.so.cache (unreadable), "
                + "the system's folders (/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib:/usr/lib)",
        "linux-x86_64  | none | $ORIGIN | /c/libzvDllConnect.so /d/libzvDllConnect.so "
                + "| @/m /c /d /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /lib /usr/lib | - "
                + "| LD_LIBRARY_PATH (not set), the module's RUNPATH (@/m), @/ld.so.cache, the system's folders "
                + "(/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib:/usr/lib)",
        "linux-x86_64  | none | none | - | /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /lib /usr/lib | - "
                + "| LD_LIBRARY_PATH (not set), @/ld.so.cache, the system's folders "
                + "(/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib:/usr/lib)",
    })
    void theLibraryIsLookedForInTheLinkersOrderNeverInTheWorkingFolder(String platform, String ldLibraryPath,
            String runpath, String cacheLists, String folders, String skipped, String looked,
            @org.junit.jupiter.api.io.TempDir Path scratch) throws Exception {
        String name = "libzvDllConnect.so";
        Path module = null;
        if (runpath != null) {
            module = Files.createDirectory(scratch.resolve("m")).resolve("libzvJniConnect.so");
            Files.write(module, elfWithRunpath(runpath));
        }
        Path cache = scratch.resolve("ld.so.cache");
        if (cacheLists != null) {
            List<String> entries = new ArrayList<>(List.of("libz.so.1", "/lib/libz.so.1"));
            if (!cacheLists.equals("-")) for (String f : cacheLists.split(" ")) entries.addAll(List.of(name, f));
            Files.write(cache, ldCache(-1, entries.toArray(new String[0])));
        }
        LibrarySearch search = new LibrarySearch(platformNamed(platform), name,
                ldLibraryPath == null ? null : ldLibraryPath.equals("''") ? "" : ldLibraryPath, module, cache);
        assertEquals(folders.replace("@", scratch.toString()), search.places.stream()
                .map(p -> p.file.getParent().toString()).collect(Collectors.joining(" ")));
        assertTrue(search.places.stream().allMatch(p -> p.file.getFileName().toString().equals(name)));
        assertEquals(skipped.equals("-") ? "" : skipped, quotedEntries(search.skipped));
        assertEquals(looked.replace("@", scratch.toString()), search.looked(cache));
    }

    /**
     * The linker's cache read in both of its layouts: the new table alone, or after the old one (its entries 12
     * bytes each after a 16-byte start, the new table at the next 8-byte boundary: an old table of two entries ends
     * on it, of one it does not); every file of the name in the cache's order; an unreadable or damaged cache is none.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(nullValues = "none", delimiter = '|', value = {
        "the new layout              | -1 | -      | /a/libzvDllConnect.so /b/libzvDllConnect.so",
        "after an old table of none  |  0 | -      | /a/libzvDllConnect.so /b/libzvDllConnect.so",
        "after an old table of one   |  1 | -      | /a/libzvDllConnect.so /b/libzvDllConnect.so",
        "after an old table of two   |  2 | -      | /a/libzvDllConnect.so /b/libzvDllConnect.so",
        "the old table alone         |  2 | old    | none",
        "another magic               | -1 | magic  | none",
        "cut inside the entries      | -1 | cut    | none",
        "empty                       | -1 | empty  | none",
        "missing                     | -1 | gone   | none",
        "no file of the name         | -1 | absent | -",
    })
    void theLinkersCacheIsReadInEitherLayout(String why, int oldEntries, String damage, String expected,
            @org.junit.jupiter.api.io.TempDir Path scratch) throws Exception {
        String name = "libzvDllConnect.so";
        byte[] bytes = damage.equals("absent") ? ldCache(oldEntries, "libz.so.1", "/lib/libz.so.1")
                : ldCache(oldEntries, name, "/a/libzvDllConnect.so", "libz.so.1", "/lib/libz.so.1", name,
                        "/b/libzvDllConnect.so");
        int newStart = oldEntries < 0 ? 0 : (16 + 12 * oldEntries + 7) & ~7;
        switch (damage) {
            case "old":
                bytes = Arrays.copyOf(bytes, newStart);
                break;
            case "magic":
                bytes[newStart + 5]++;
                break;
            case "cut":
                bytes = Arrays.copyOf(bytes, newStart + 48 + 24 + 10);
                break;
            case "empty":
                bytes = new byte[0];
                break;
            default:
                break;
        }
        Path cache = scratch.resolve("ld.so.cache");
        if (!damage.equals("gone")) Files.write(cache, bytes);
        List<String> files = LibrarySearch.cachedFiles(cache, name);
        assertEquals(expected, files == null ? null : files.isEmpty() ? "-" : String.join(" ", files), why);
    }

    /**
     * Where the loader looks on Windows, in the system's order: the VM's folder, the system's folders, PATH's full
     * paths; never the working folder that Windows would search before PATH, nor PATH's relative entries, nor a VM or
     * system folder that is not a full path; and the same search in words.
     */
    @ParameterizedTest(name = "java.home ''{0}'', SystemRoot ''{1}'', PATH ''{2}''")
    @CsvSource(nullValues = "none", delimiter = '|', quoteCharacter = '"', value = {
        "C:\\jdk | C:\\Windows | C:\\bin;D:\\x "
                + "| C:\\jdk\\bin C:\\Windows\\System32 C:\\Windows\\System C:\\Windows C:\\bin D:\\x | - "
                + "| the VM's folder (C:\\jdk\\bin), the system's folders "
                + "(C:\\Windows\\System32;C:\\Windows\\System;C:\\Windows), PATH (C:\\bin;D:\\x)",
        "C:\\jdk | C:\\Windows | ;.;rel;C:\\bin;C:\\bin "
                + "| C:\\jdk\\bin C:\\Windows\\System32 C:\\Windows\\System C:\\Windows C:\\bin "
                + "| '' '.' 'rel' | the VM's folder (C:\\jdk\\bin), the system's folders "
                + "(C:\\Windows\\System32;C:\\Windows\\System;C:\\Windows), PATH (C:\\bin)",
        "C:\\jdk | C:\\Windows | \\\\srv\\s;\\rooted "
                + "| C:\\jdk\\bin C:\\Windows\\System32 C:\\Windows\\System C:\\Windows \\\\srv\\s "
                + "| '\\rooted' | the VM's folder (C:\\jdk\\bin), the system's folders "
                + "(C:\\Windows\\System32;C:\\Windows\\System;C:\\Windows), PATH (\\\\srv\\s)",
        "jdk      | Windows    | none     | -        | - | the system's folders (), PATH ()",
        "none     | none       | C:\\bin | C:\\bin | - | the system's folders (), PATH (C:\\bin)",
    })
    void onWindowsTheLibraryIsLookedForInTheSystemsOrderNeverInTheWorkingFolder(String javaHome, String systemRoot,
            String path, String folders, String skipped, String looked) {
        LibrarySearch search = new LibrarySearch("zvDllConnect.dll", javaHome, systemRoot, path);
        String actual = search.places.stream().map(p -> p.file.toString().substring(0,
                p.file.toString().length() - "/zvDllConnect.dll".length())).collect(Collectors.joining(" "));
        assertEquals(folders, actual.isEmpty() ? "-" : actual);
        assertEquals(skipped.equals("-") ? "" : skipped, quotedEntries(search.skipped));
        assertEquals(looked, search.looked(Path.of("/unused/ld.so.cache")));
    }

    /** The linker's cache of this machine, read as the linker reads it: a library it lists is found at its path. */
    @org.junit.jupiter.api.Test
    void theLinkersCacheListsTheSystemsLibraries() throws Exception {
        Path cache = Path.of("/etc/ld.so.cache");
        assumeTrue(Files.isReadable(cache), "skipped: no linker cache here");
        List<String> libc = LibrarySearch.cachedFiles(cache, "libc.so.6");
        assertNotNull(libc);
        assertFalse(libc.isEmpty(), "libc.so.6 is in every cache");
        for (String f : libc) assertTrue(Files.isRegularFile(Path.of(f)), f);
        assertEquals(List.of(), LibrarySearch.cachedFiles(cache, "libzvNoSuchLibrary.so"));
        assertNull(LibrarySearch.cachedFiles(Path.of("/nonexistent"), "libc.so.6"));
    }

    /** What the linker reads of a real library: its name, what it defines and what it needs. */
    @org.junit.jupiter.api.Test
    void theDynamicTablesOfARealLibraryAreRead() throws Exception {
        List<String> libz = LibrarySearch.cachedFiles(Path.of("/etc/ld.so.cache"), "libz.so.1");
        assumeTrue(libz != null && !libz.isEmpty(), "skipped: no libz here");
        ElfFile elf = ElfFile.read(Path.of(libz.get(0)));
        assertNotNull(elf);
        assertEquals("libz.so.1", elf.soname);
        assertTrue(elf.defined.contains("inflate"), elf.defined.toString());
        assertFalse(elf.undefined.contains("inflate"));
        assertNull(ElfFile.parse("not an ELF file at all, only some text of some length".getBytes()));
        assertNull(ElfFile.parse(java.util.Arrays.copyOf(Files.readAllBytes(Path.of(libz.get(0))), 64)));
    }

    /** Windows folders as their ACLs show them, judged by the cache's rules; a dash is an empty ACL. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(nullValues = "none", delimiter = '|', value = {
        "only the user                       | cache | PC\\u | PC\\u:FULL | none",
        "the user, SYSTEM and Administrators | cache | PC\\u | PC\\u:FULL, NT AUTHORITY\\SYSTEM:FULL, BUILTIN\\Administrators:FULL | none",
        "the user's name in another case     | cache | pc\\U | PC\\u:FULL | none",
        "Users may add files                 | cache | PC\\u | PC\\u:FULL, BUILTIN\\Users:WRITE_DATA | BUILTIN\\Users may change it",
        "Users may add folders (AD)          | cache | PC\\u | PC\\u:FULL, BUILTIN\\Users:APPEND_DATA | BUILTIN\\Users may change it",
        "Users may read it                   | cache | PC\\u | PC\\u:FULL, BUILTIN\\Users:READ_DATA+EXECUTE+READ_ACL | none",
        "Everyone may delete it              | cache | PC\\u | Everyone:DELETE | Everyone may change it",
        "another may change its ACL          | cache | PC\\u | PC\\eve:WRITE_ACL | PC\\eve may change it",
        "Administrators own it               | cache | BUILTIN\\Administrators | PC\\u:FULL | it belongs to BUILTIN\\Administrators",
        "another user's                      | cache | PC\\eve | PC\\u:FULL | it belongs to PC\\eve",
        "only inherited by what is made      | cache | PC\\u | PC\\u:FULL, CREATOR OWNER:FULL:INHERIT_ONLY | none",
        "a deny entry grants nothing         | cache | PC\\u | DENY Everyone:FULL | none",
        "a drive's root: others add folders  | above | NT SERVICE\\TrustedInstaller | Authenticated Users:WRITE_DATA+APPEND_DATA+READ_DATA | none",
        "above: SYSTEM's, read by Users      | above | NT AUTHORITY\\SYSTEM | BUILTIN\\Users:READ_DATA+EXECUTE | none",
        "above: others may delete entries    | above | NT AUTHORITY\\SYSTEM | BUILTIN\\Users:DELETE_CHILD | BUILTIN\\Users may change it",
        "above: others may take it over      | above | NT AUTHORITY\\SYSTEM | Everyone:WRITE_OWNER | Everyone may change it",
        "above: another user's               | above | PC\\eve | - | it belongs to PC\\eve",
    })
    void windowsFoldersAreJudgedByTheirOwnerAndAcl(String why, String where, String owner, String acl,
            String expected) {
        List<AclEntry> entries = new ArrayList<>();
        for (String e : acl.equals("-") ? new String[0] : acl.split(", ")) {
            boolean deny = e.startsWith("DENY ");
            String[] f = (deny ? e.substring(5) : e).split(":");
            Set<AclEntryPermission> perms = f[1].equals("FULL") ? EnumSet.allOf(AclEntryPermission.class)
                    : Arrays.stream(f[1].split("\\+")).map(AclEntryPermission::valueOf)
                            .collect(Collectors.toCollection(() -> EnumSet.noneOf(AclEntryPermission.class)));
            UserPrincipal who = () -> f[0];
            AclEntry.Builder b = AclEntry.newBuilder().setType(deny ? AclEntryType.DENY : AclEntryType.ALLOW)
                    .setPrincipal(who).setPermissions(perms);
            if (f.length > 2) b.setFlags(AclEntryFlag.valueOf(f[2]));
            entries.add(b.build());
        }
        assertEquals(expected, TrustedFolder.windowsRefusal(owner, entries, "PC\\u", where.equals("cache")), why);
    }

    /**
     * Whether the module bound to the library the user named: a file of the needed name mapped into the process
     * counts as that library when it is the same file, by whatever path or link; another file of the same name does
     * not. {@code maps} lists what is mapped, {@code named} the library named, both relative to a scratch folder.
     * Windows keeps no such list: one found at that path there is no list of the process's.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(nullValues = "none", delimiter = '|', value = {
        "the same path                  | linux   | real/libzvDllConnect.so  | real/libzvDllConnect.so   | none",
        "the same file through a link   | linux   | real/libzvDllConnect.so  | link/libzvDllConnect.so   | none",
        "the same file, a linked folder | linux   | real/libzvDllConnect.so  | linked/libzvDllConnect.so | none",
        "another file of the same name  | linux   | other/libzvDllConnect.so | real/libzvDllConnect.so   | other/libzvDllConnect.so",
        "another file of the name, on Windows | windows | other/zvDllConnect.dll | real/zvDllConnect.dll | none",
        "another name mapped            | linux   | real/libzvOther.so       | real/libzvDllConnect.so   | none",
        "a mapped name that is gone     | linux   | gone/libzvDllConnect.so  | real/libzvDllConnect.so   | none",
    })
    void theBoundLibraryIsComparedAsAFileNotByItsPath(String why, String os, String mapped, String named,
            String expected, @org.junit.jupiter.api.io.TempDir Path scratch) throws Exception {
        Path real = Files.createDirectory(scratch.resolve("real"));
        Path other = Files.createDirectory(scratch.resolve("other"));
        for (String name : List.of("libzvDllConnect.so", "zvDllConnect.dll")) {
            Files.write(real.resolve(name), new byte[] {1});
            Files.write(other.resolve(name), new byte[] {1});
        }
        Files.write(real.resolve("libzvOther.so"), new byte[] {2});
        Files.createSymbolicLink(Files.createDirectory(scratch.resolve("link")).resolve("libzvDllConnect.so"),
                real.resolve("libzvDllConnect.so"));
        Files.createSymbolicLink(scratch.resolve("linked"), real);
        Path maps = Files.writeString(scratch.resolve("maps"), "7f00-7f01 r-xp 00000000 08:01 1234    "
                + scratch.resolve(mapped) + "\n7f02-7f03 r--p 00000000 00:00 0 [heap]\n");
        assertEquals(expected == null ? null : scratch.resolve(expected).toString(), Refusals.otherLibraryMapped(
                platformNamed(os + "-x86_64"), scratch.resolve(named).toString(), maps), why);
    }

    /** The jar's main exports only when its first argument asks: with none it reports, and another is no export. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', quoteCharacter = '"', value = {
        "no argument                | \"\"                         | false",
        "--export alone             | --export                     | true",
        "--export and a folder      | --export /opt/x              | true",
        "another first              | --trace-summary trace.bin    | false",
        "--export second            | /opt/x --export              | false",
    })
    void theJarExportsOnlyWhenItsFirstArgumentAsks(String why, String args, boolean asked) {
        assertEquals(asked, ModuleExport.asked(args.isEmpty() ? new String[0] : args.split(" ")), why);
    }

    /**
     * A failed load in the user's words, from the system's reason (the VM's message, the file named in front of it
     * once or twice): for the module, a library lacking an operation (on Linux its name, none named but the one it
     * bound to; on Windows an import), or not found where it is looked for; for the library, the same reasons are
     * only the system's; a cache where nothing can be mapped (the system says so, or the cache's mount is noexec
     * whatever it says), only with a cache; any other reason as it is.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(nullValues = "none", delimiter = '|', quoteCharacter = '"', value = {
        "the module, a symbol undefined     | linux-x86_64   | module  | {file}: {file}: undefined symbol: zvcVersion "
                + "| none  | the connection library the libzvDllConnect.so it bound to lacks the operation zvcVersion, so "
                + "it is another version of zvDllConnect than {name} was built for (undefined symbol: zvcVersion)",
        "the library, a symbol undefined    | linux-x86_64   | library | {file}: undefined symbol: zvcVersion "
                + "| none  | the connection library {file} was found but cannot be loaded: undefined symbol: zvcVersion",
        "the module, an import lacking      | windows-x86_64 | module  | The specified procedure could not be found "
                + "| none  | the connection library zvDllConnect.dll lacks an operation that {name} imports, so it is "
                + "another version of zvDllConnect (The specified procedure could not be found)",
        "the library, an import lacking     | windows-x86_64 | library | The specified procedure could not be found "
                + "| none  | the connection library {file} was found but cannot be loaded: The specified procedure could "
                + "not be found",
        "the module, its library not found  | windows-x86_64 | module  | Can't find dependent libraries "
                + "| none  | the native module {file} was found, but the connection library zvDllConnect.dll it needs "
                + "was not: it is looked for in the application's folder, the system folders, the current folder and "
                + "on PATH, or named by zv.connect.library (Can't find dependent libraries)",
        "the module, the library's name     | linux-x86_64   | module  | libzvDllConnect.so: cannot open shared "
                + "object file: No such file or directory | none | the native module {file} was found, but the "
                + "connection library libzvDllConnect.so it needs was not: it is looked for beside {name} ({folder}) "
                + "and on LD_LIBRARY_PATH ({ld}), or named by zv.connect.library (libzvDllConnect.so: cannot open "
                + "shared object file: No such file or directory)",
        "the library, its dependency        | windows-x86_64 | library | Can't find dependent libraries "
                + "| none  | the connection library {file} was found but cannot be loaded: Can't find dependent libraries",
        "a cache where nothing is mapped    | linux-x86_64   | module  | failed to map segment from shared object "
                + "| cache | the cache folder {cache} is on a file system mounted noexec, where no module can be loaded: "
                + "set zv.connect.cache to a folder on another file system (failed to map segment from shared object)",
        "no cache, nothing mapped           | linux-x86_64   | module  | failed to map segment from shared object "
                + "| none  | the native module {file} was found but cannot be loaded: failed to map segment from shared "
                + "object",
        "a cache, another reason            | linux-x86_64   | module  | {file}: invalid ELF header "
                + "| cache | the native module {file} was found but cannot be loaded: invalid ELF header",
        "a cache mounted noexec, any reason | linux-x86_64   | module  | {file}: Operation not permitted "
                + "| noexec | the cache folder {cache} is on a file system mounted noexec, where no module can be "
                + "loaded: set zv.connect.cache to a folder on another file system (Operation not permitted)",
    })
    void aFailedLoadIsPutInTheUsersWords(String why, String platform, String role, String reason, String cache,
            String expected, @org.junit.jupiter.api.io.TempDir Path scratch) throws Exception {
        Platform p = platformNamed(platform);
        Path file = scratch.resolve(role.equals("module") ? p.moduleFile() : p.libraryFile());
        Path cacheFolder = cache == null ? null : Files.createDirectory(scratch.resolve("cache"));
        if (cache != null && cache.equals("noexec")) {
            assumeTrue(Mounts.tmpfs(cacheFolder, "noexec"), "skipped: mounting a noexec tmpfs takes root");
        } else if (cache != null) {
            assumeFalse(Refusals.noexec(cacheFolder), "the scratch folder is mounted noexec");
        }
        String ld = System.getenv("LD_LIBRARY_PATH");
        UnaryOperator<String> fill = t -> t.replace("{file}", file.toString()).replace("{name}", "" + file.getFileName())
                .replace("{folder}", scratch.toString()).replace("{cache}", String.valueOf(cacheFolder))
                .replace("{ld}", ld == null || ld.isEmpty() ? "not set" : ld);
        try {
            UnsatisfiedLinkError e = Refusals.explain(p, file, role.equals("module"), null, cacheFolder,
                    new UnsatisfiedLinkError(fill.apply(reason)));
            assertEquals("zvJniConnect: " + fill.apply(expected), e.getMessage(), why);
        } finally {
            if (cache != null && cache.equals("noexec")) Mounts.unmount(cacheFolder);
        }
    }

    /**
     * Which entry of the module path holds the loopback's library, read as files: a jar, an exploded module, a
     * folder of either; none for an entry without it, an empty entry, a missing one, or no module path at all.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(nullValues = "none", delimiter = '|', value = {
        "no module path           | none                          | none",
        "the jar                  | other.jar:lb.jar              | lb.jar",
        "a folder of jars         | :jars                         | jars/lb.jar",
        "an exploded module       | exploded                      | exploded",
        "a folder of them         | modules                       | modules/exploded",
        "a jar without it         | other.jar                     | none",
        "a missing entry          | missing.jar:missing           | none",
    })
    void theModulePathIsReadForTheJarThatHoldsAResource(String why, String entries, String expected,
            @org.junit.jupiter.api.io.TempDir Path scratch) throws Exception {
        String resource = NativeLoader.LOOPBACK_FOLDER + "linux-x86_64/libzvDllConnect.so";
        Files.createDirectories(scratch.resolve("jars"));
        for (String jar : new String[] {"lb.jar", "jars/lb.jar", "other.jar"}) {
            try (java.util.jar.JarOutputStream out = new java.util.jar.JarOutputStream(
                    Files.newOutputStream(scratch.resolve(jar)))) {
                out.putNextEntry(new java.util.jar.JarEntry(jar.endsWith("lb.jar") ? resource : "other/file"));
                out.closeEntry();
            }
        }
        for (String folder : new String[] {"exploded", "modules/exploded"}) {
            Path file = scratch.resolve(folder).resolve(resource);
            Files.createDirectories(file.getParent());
            Files.write(file, new byte[] {1});
        }
        String modulePath = entries == null ? null : Arrays.stream(entries.split(":", -1))
                .map(e -> e.isEmpty() ? "" : scratch.resolve(e).toString())
                .collect(Collectors.joining(java.io.File.pathSeparator));
        assertEquals(expected == null ? null : scratch.resolve(expected).toString(),
                ModulePath.holder(modulePath, resource), why);
    }

    /** What a library file's header says it was built for, or null when it is no library of the platform's format. */
    @ParameterizedTest(name = "{0} on {1}")
    @CsvSource(nullValues = "none", value = {
        "x86_64 ELF,        linux-x86_64,   x86_64",
        "aarch64 ELF,       linux-x86_64,   aarch64",
        "armhf ELF,         linux-armhf,    armhf",
        "soft-float ELF,    linux-armhf,    arm (soft-float)",
        "a script,          linux-x86_64,   none",
        "empty,             linux-x86_64,   none",
        "x86_64 PE,         windows-x86_64, x86_64",
        "arm64 PE,          windows-x86_64, aarch64",
        "x86_64 ELF,        windows-x86_64, none",
    })
    void theHeaderSaysWhatALibraryWasBuiltFor(String file, String platform, String expected) {
        byte[] h;
        switch (file) {
            case "x86_64 ELF":
                h = elf64(EM_X86_64);
                break;
            case "aarch64 ELF":
                h = elf64(183);
                break;
            case "armhf ELF":
                h = elf32(EM_ARM, 0x05000400);
                break;
            case "soft-float ELF":
                h = elf32(EM_ARM, 0x05000200);
                break;
            case "a script":
                h = "#!/bin/sh\necho this is no library at all, only some text\n".repeat(4).getBytes();
                break;
            case "x86_64 PE":
                h = pe(0x8664);
                break;
            case "arm64 PE":
                h = pe(0xaa64);
                break;
            default:
                h = new byte[0];
                break;
        }
        assertEquals(expected, LibraryHeader.builtFor(platformNamed(platform).windows, h));
    }

    private static byte[] elf64(int machine) {
        ByteBuffer b = ByteBuffer.allocate(64).order(ByteOrder.LITTLE_ENDIAN);
        b.put(new byte[] {0x7f, 'E', 'L', 'F', 2, 1, 1, 0});
        b.position(18);
        b.putShort((short) machine);
        return b.array();
    }

    private static byte[] pe(int machine) {
        ByteBuffer b = ByteBuffer.allocate(256).order(ByteOrder.LITTLE_ENDIAN);
        b.put(new byte[] {'M', 'Z'});
        b.putInt(0x3c, 0x80);
        b.position(0x80);
        b.put(new byte[] {'P', 'E', 0, 0});
        b.putShort((short) machine);
        return b.array();
    }

    /** The entries of skipped-entry messages, each as it is quoted there, in order. */
    private static String quotedEntries(List<String> skipped) {
        return skipped.stream().map(s -> s.substring(s.indexOf('\''), s.indexOf('\'', s.indexOf('\'') + 1) + 1))
                .collect(Collectors.joining(" "));
    }

    /** A little-endian 64-bit ELF file whose only tables are a dynamic section with {@code runpath} and its strings. */
    private static byte[] elfWithRunpath(String runpath) {
        byte[] text = ("\0" + runpath + "\0").getBytes(java.nio.charset.StandardCharsets.UTF_8);
        int sections = 64, dynamic = sections + 3 * 64, strings = dynamic + 32;
        ByteBuffer b = ByteBuffer.allocate(strings + text.length).order(ByteOrder.LITTLE_ENDIAN);
        b.put(new byte[] {0x7f, 'E', 'L', 'F', 2, 1, 1, 0});
        b.putLong(0x28, sections).putShort(0x3a, (short) 64).putShort(0x3c, (short) 3);
        int sh = sections + 64;
        b.putInt(sh + 4, 6).putLong(sh + 0x18, dynamic).putLong(sh + 0x20, 32).putInt(sh + 0x28, 2);
        sh += 64;
        b.putInt(sh + 4, 3).putLong(sh + 0x18, strings).putLong(sh + 0x20, text.length);
        b.putLong(dynamic, 29).putLong(dynamic + 8, 1);
        b.position(strings);
        b.put(text);
        return b.array();
    }

    /**
     * A linker's cache in this machine's byte order listing {@code nameFile} (name, file, name, file...): the new
     * table, after an old one of {@code oldEntries} entries unless that is negative. Names and files are counted from
     * the new table's start.
     */
    private static byte[] ldCache(int oldEntries, String... nameFile) {
        byte[] oldMagic = "ld.so-1.7.0\0".getBytes(java.nio.charset.StandardCharsets.US_ASCII);
        int start = oldEntries < 0 ? 0 : (oldMagic.length + 4 + 12 * oldEntries + 7) & ~7;
        int count = nameFile.length / 2, text = start + 48 + 24 * count;
        java.io.ByteArrayOutputStream strings = new java.io.ByteArrayOutputStream();
        int[] at = new int[nameFile.length];
        for (int i = 0; i < nameFile.length; i++) {
            at[i] = text - start + strings.size();
            strings.writeBytes((nameFile[i] + "\0").getBytes(java.nio.charset.StandardCharsets.UTF_8));
        }
        ByteBuffer b = ByteBuffer.allocate(text + strings.size()).order(ByteOrder.nativeOrder());
        if (oldEntries >= 0) b.put(oldMagic).putInt(oldEntries);
        b.position(start);
        b.put("glibc-ld.so.cache1.1".getBytes(java.nio.charset.StandardCharsets.US_ASCII)).putInt(count);
        for (int i = 0; i < count; i++) {
            b.putInt(start + 48 + 24 * i, 1).putInt(start + 48 + 24 * i + 4, at[2 * i])
                    .putInt(start + 48 + 24 * i + 8, at[2 * i + 1]);
        }
        b.position(text);
        b.put(strings.toByteArray());
        return b.array();
    }

    private static Platform platformNamed(String name) {
        String[] osArch = name.split("-", 2);
        return new Platform(osArch[0], osArch[1]);
    }

    private static String globToRegex(String glob) {
        StringBuilder r = new StringBuilder();
        for (String part : glob.split("\\*", -1)) {
            if (r.length() > 0) r.append("[0-9a-f]{16}");
            r.append(java.util.regex.Pattern.quote(part));
        }
        return r.toString();
    }
}
