package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.FreshLibrary;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

@ExtendWith(FreshLibrary.class)
class LifecycleTest {
    private final zvJniConnect zv = new zvJniConnect();

    private int initialize(String s1, String s2, String s3, String s4, String s5) {
        return zv.jniInitialize(7, s1, s2, s3, s4, s5, 1, 2, 3, 4, 5, 6, 7, 8);
    }

    // ---- jniSetConfig -------------------------------------------------------------------------------------------

    @Test
    void setConfigHandsTheLibraryTheModifiedUtf8TextAndReturnsItsResult() {
        // A character outside the BMP travels as a surrogate pair, an embedded NUL as C0 80.
        String config = "(Key){v}\u0000(Other){\uD83D\uDE00}";
        script(SET_CONFIG, 42, null, null);
        assertEquals(42, zv.jniSetConfig(config));
        assertEquals(1, calls(SET_CONFIG));
        byte[] expected = {'(', 'K', 'e', 'y', ')', '{', 'v', '}', (byte) 0xC0, (byte) 0x80, '(', 'O', 't', 'h', 'e',
            'r', ')', '{', (byte) 0xED, (byte) 0xA0, (byte) 0xBD, (byte) 0xED, (byte) 0xB8, (byte) 0x80, '}'};
        assertArrayEquals(expected, text(SET_CONFIG, 0));
    }

    // ---- jniInitialize ------------------------------------------------------------------------------------------

    @Test
    void initializeGivesTheLibraryTextsRecordAndCallbackAndReturnsTheHandle() {
        script(INITIALIZE, 0, new int[] {1234}, null);
        assertEquals(1234, initialize("one", "two", "three", "four", "five"));

        assertArrayEquals(new int[] {7, 0}, ints(INITIALIZE), "leading int, and the handle out-int starts at 0");
        assertEquals("one", textString(INITIALIZE, 0));
        assertEquals("two", textString(INITIALIZE, 1));
        assertEquals("three", textString(INITIALIZE, 2));
        assertEquals("five", textString(INITIALIZE, 3), "s4 is not passed");

        // Eight packed ints, then the VM pointer in the platform's width: 40 bytes on 64-bit VMs, 36 on armhf.
        int pointerSize = Integer.getInteger("sun.arch.data.model") / 8;
        ByteBuffer record = ByteBuffer.wrap(bytes(INITIALIZE)).order(ByteOrder.nativeOrder());
        assertEquals(32 + pointerSize, record.capacity(), "the record the library was given");
        for (int i = 0; i < 8; i++) {
            assertEquals(i + 1, record.getInt(4 * i));
        }
        long vm = pointerSize == 8 ? record.getLong(32) : Integer.toUnsignedLong(record.getInt(32));
        assertEquals(javaVm(), vm, "the VM pointer stored at load");
        assertNotEquals(0L, logCallback());
    }

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#any")
    void initializeReturnsTheOutIntWhateverItHoldsWhenTheLibrarySucceeds(int handle) {
        script(INITIALIZE, 0, new int[] {handle}, null);
        assertEquals(handle, initialize("a", "b", "c", null, "e"));
    }

    @Test
    void initializeReturnsZeroWhenTheLibrarySucceedsWithoutWritingTheHandle() {
        willReturn(INITIALIZE, 0);
        assertEquals(0, initialize("a", "b", "c", "d", "e"));
    }

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#failures")
    void initializeReturnsALibraryFailureAndIgnoresTheOutInt(int failure) {
        script(INITIALIZE, failure, new int[] {555}, null);
        assertEquals(failure, initialize("a", "b", "c", "d", "e"));
    }

    // ---- jniVersion and jniSelf ---------------------------------------------------------------------------------

    static Stream<Arguments> libraryTexts() {
        byte[] full = filled(128, 'v');  // fills the buffer, no NUL anywhere
        return Stream.of(Arguments.of(null, ""), Arguments.of(cText(""), ""), Arguments.of(cText("1.2.3"), "1.2.3"),
                Arguments.of(cText("x".repeat(127)), "x".repeat(127)), Arguments.of(full, "v".repeat(128)),
                Arguments.of(cText("\u00e9t\u00e9"), "\u00e9t\u00e9"),
                Arguments.of(new byte[] {'a', 0, 'b', 'c'}, "a"));
    }

    @ParameterizedTest
    @MethodSource("libraryTexts")
    void versionAndSelfReturnTheTextTheLibraryWroteBoundedToTheirBuffer(byte[] written, String expected) {
        script(VERSION, -5, null, written);  // the result is not looked at
        script(SELF, 9, null, written);
        assertEquals(expected, zv.jniVersion());
        assertEquals(expected, zv.jniSelf(31));
        assertArrayEquals(new int[] {128}, ints(VERSION));
        assertArrayEquals(new int[] {31, 128}, ints(SELF));
    }

    @Test
    void versionAndSelfHandTheLibraryAZeroFilledBuffer() {
        zv.jniVersion();
        zv.jniSelf(1);
        for (int op : new int[] {VERSION, SELF}) {
            byte[] onEntry = bytes(op);
            assertEquals(128, onEntry.length);
            assertArrayEquals(new byte[128], onEntry);
        }
    }

    // ---- the VM this suite runs in ------------------------------------------------------------------------------

    @Test
    void theSuiteRunsUnderTheJniChecker() {
        assertTrue(java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments()
                .contains("-Xcheck:jni"), "the VM was started without -Xcheck:jni");
    }
}
