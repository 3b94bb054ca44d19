package com.zelvane.connect;

import static org.junit.jupiter.api.Assertions.*;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/** The loader's pure parts: the platform table, the cache folder's default, the steps on each platform. */
class LoaderTest {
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
        "Linux,          aarch64, none,      none,       linux-aarch64",
        "Linux,          arm,     gnueabihf, none,       linux-armhf",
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
        NativeLoader.Platform p = NativeLoader.platform(os, arch, () -> NativeLoader.hardFloat(abi, () -> header));
        assertEquals(expected, p == null ? null : p.name);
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
        assertEquals(java.toString().contains("armhf"), NativeLoader.hardFloat(null, () -> header), java.toString());
    }

    static Stream<Path> installedJavaBinaries() {
        Path host = Path.of(System.getProperty("java.home"), "bin", "java");
        Path jvms = host.toAbsolutePath().getParent().getParent().getParent();
        return Stream.of(host, jvms.resolve("java-17-openjdk-armhf/bin/java"), jvms.resolve("java-17-openjdk-arm64/bin/java"));
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(nullValues = "none", delimiter = '|', value = {
        "set by the property    | linux-x86_64   | /srv/zv       | /run/cache | /home/u | none             | /srv/zv",
        "XDG_CACHE_HOME         | linux-x86_64   | none          | /run/cache | /home/u | none             | /run/cache/zvJniConnect",
        "XDG_CACHE_HOME relative| linux-x86_64   | none          | rel/cache  | /home/u | none             | /home/u/.cache/zvJniConnect",
        "home                   | linux-aarch64  | none          | none       | /home/u | none             | /home/u/.cache/zvJniConnect",
        "no home                | linux-x86_64   | none          | none       | /       | none             | /tmp/zvJniConnect-u_1",
        "LOCALAPPDATA           | windows-x86_64 | none          | none       | C:\\Users\\u | C:\\Users\\u\\AppData\\Local | C:\\Users\\u\\AppData\\Local\\zvJniConnect",
        "Windows, none          | windows-x86_64 | none          | none       | C:\\Users\\u | none        | C:\\Temp\\zvJniConnect-u_1",
        "Windows, the property  | windows-x86_64 | D:\\cache     | none       | C:\\Users\\u | C:\\Local   | D:\\cache",
    })
    void theCacheFolderComesFromThePropertyTheUsersCacheOrTheTempFolder(String why, String platform, String property,
            String xdg, String home, String localAppData, String expected) {
        NativeLoader.Platform p = platformNamed(platform);
        Map<String, String> props = new HashMap<>();
        if (property != null) props.put(NativeLoader.CACHE, property);
        props.put("user.home", home);
        props.put("user.name", "u 1");
        props.put("java.io.tmpdir", p.windows ? "C:\\Temp\\" : "/tmp");
        Map<String, String> env = new HashMap<>();
        if (xdg != null) env.put("XDG_CACHE_HOME", xdg);
        if (localAppData != null) env.put("LOCALAPPDATA", localAppData);
        assertEquals(expected, NativeLoader.cacheFolder(p, props::get, env::get), why);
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
        List<NativeLoader.Step> steps = NativeLoader.cacheSteps(platformNamed(platform), folder,
                library.equals("-") ? null : library);
        String actual = steps.stream().map(Object::toString).collect(Collectors.joining("; "));
        assertTrue(actual.matches(globToRegex(expected)), why + ": " + actual);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "Linux, absolute         | linux-x86_64   | /opt/libconn.so    | /home/u     | /opt/libconn.so",
        "Linux, relative         | linux-x86_64   | lib/libconn.so     | /home/u     | /home/u/lib/libconn.so",
        "Windows, drive          | windows-x86_64 | D:\\conn\\x.dll    | C:\\app     | D:\\conn\\x.dll",
        "Windows, drive, slashes | windows-x86_64 | D:/conn/x.dll      | C:\\app     | D:/conn/x.dll",
        "Windows, UNC            | windows-x86_64 | \\\\srv\\s\\x.dll  | C:\\app     | \\\\srv\\s\\x.dll",
        "Windows, relative       | windows-x86_64 | conn\\x.dll        | C:\\app     | C:\\app\\conn\\x.dll",
        "Windows, relative, \\ | windows-x86_64 | x.dll              | C:\\app\\   | C:\\app\\x.dll",
        "Windows, drive-relative | windows-x86_64 | D:x.dll            | C:\\app     | D:x.dll",
    })
    void theLibraryIsLoadedByItsFullPath(String why, String platform, String path, String userDir, String expected) {
        assertEquals(expected, NativeLoader.absolute(platformNamed(platform), path, userDir), why);
    }

    @org.junit.jupiter.api.Test
    void eachLibraryGetsAFolderOfItsOwnSoThatVmsWithDifferentLibrariesNeverShareALink() {
        NativeLoader.Platform linux = platformNamed("linux-x86_64");
        String a = NativeLoader.cacheSteps(linux, "/c/v", "/a/libconn.so").get(0).path;
        String b = NativeLoader.cacheSteps(linux, "/c/v", "/b/libconn.so").get(0).path;
        assertNotEquals(a, b);
        assertEquals(a, NativeLoader.cacheSteps(linux, "/c/v", "/a/libconn.so").get(0).path,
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
        assertEquals(expected, NativeLoader.systemReason(file, message.trim()));
    }

    private static NativeLoader.Platform platformNamed(String name) {
        String[] osArch = name.split("-", 2);
        return new NativeLoader.Platform(osArch[0], osArch[1]);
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
