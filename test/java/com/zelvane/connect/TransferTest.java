package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Fields;
import com.zelvane.connect.testing.FreshLibrary;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Map;
import java.util.Random;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

@ExtendWith(FreshLibrary.class)
class TransferTest {
    private static final int ERR_BRIDGE = zvJniConnect.ERR_BRIDGE;
    private static final byte[] RECEIVED = "abcdefgh".getBytes(StandardCharsets.US_ASCII);
    private final zvJniConnect zv = new zvJniConnect();

    private static byte[] randomBytes(int n) {
        byte[] b = new byte[n];
        new Random(n).nextBytes(b);
        return b;
    }

    // ---- jniWrite -----------------------------------------------------------------------------------------------

    static Stream<Arguments> writes() {
        return Stream.of(Arguments.of(1, 0), Arguments.of(5, 5), Arguments.of(70_001, -1),
                Arguments.of(3, Integer.MIN_VALUE), Arguments.of(2, ERR_BRIDGE));
    }

    @ParameterizedTest
    @MethodSource("writes")
    void writeGivesTheLibraryExactlyTheArraysBytesAndReturnsItsResult(int length, int result) {
        willReturn(WRITE, result);
        byte[] data = randomBytes(length);
        data[0] = 0;  // an embedded NUL is data like any other byte
        byte[] sent = data.clone();
        assertEquals(result, zv.jniWrite(3, 4, data, -9));
        assertArrayEquals(new int[] {3, 4, length, -9}, ints(WRITE));
        assertArrayEquals(sent, bytes(WRITE));
        assertArrayEquals(sent, data, "the caller's array is not changed");
    }

    // ---- jniRead ------------------------------------------------------------------------------------------------

    static Stream<Arguments> earlierBuffers() {
        return Stream.of(Arguments.of((Object) null), Arguments.of((Object) new byte[10]),
                Arguments.of((Object) "vwxyz".getBytes(StandardCharsets.US_ASCII)));
    }

    @ParameterizedTest
    @MethodSource("earlierBuffers")
    void readStoresANewArrayOfExactlyTheBytesReceivedWhateverByBufHeld(byte[] earlier) {
        script(READ, 5, new int[] {2}, RECEIVED);
        zvJniConnect.OutRead out = new zvJniConnect.OutRead();
        out.byBuf = earlier;
        byte[] kept = earlier == null ? null : earlier.clone();
        assertEquals(5, zv.jniRead(7, 8, 16, out));
        assertArrayEquals("abcde".getBytes(StandardCharsets.US_ASCII), out.byBuf);
        assertNotSame(earlier, out.byBuf);
        assertArrayEquals(kept, earlier, "the earlier array is not written into");
        assertEquals(2, out.iPrio, "the priority the library reported");
        assertArrayEquals(new int[] {7, 8, 16, 4}, ints(READ), "handles, size, and the priority on entry");
    }

    @Test
    void readOfAFullBufferHandsOnEveryByte() {
        byte[] received = randomBytes(70_000);
        script(READ, received.length, null, received);
        zvJniConnect.OutRead out = new zvJniConnect.OutRead();
        assertEquals(received.length, zv.jniRead(1, 2, received.length, out));
        assertArrayEquals(received, out.byBuf);
        assertEquals(4, out.iPrio, "a library that leaves the priority alone reports the one it was given");
    }

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#nothing")
    void readLeavesTheOutObjectUntouchedWhenNothingWasReceived(int result) {
        script(READ, result, new int[] {2}, RECEIVED);
        zvJniConnect.OutRead out = presetRead();
        byte[] earlier = out.byBuf;
        assertEquals(result, zv.jniRead(1, 2, 16, out));
        assertSame(earlier, out.byBuf);
        assertEquals(-1, out.iPrio);
    }

    @ParameterizedTest
    @ValueSource(ints = {5, 6, Integer.MAX_VALUE})
    void readRefusesACountPastTheBufferItGaveAndLeavesTheOutObjectUntouched(int result) {
        script(READ, result, new int[] {2}, RECEIVED);
        zvJniConnect.OutRead out = presetRead();
        byte[] earlier = out.byBuf;
        assertEquals(ERR_BRIDGE, zv.jniRead(1, 2, 4, out));
        assertSame(earlier, out.byBuf);
        assertEquals(-1, out.iPrio);
    }

    @Test
    void readOfTheLargestSizeEitherFailsToAllocateOrReceives() {
        script(READ, 3, null, RECEIVED);
        zvJniConnect.OutRead out = presetRead();
        int r = zv.jniRead(1, 2, Integer.MAX_VALUE, out);
        if (r == ERR_BRIDGE) {
            assertEquals(0, calls(READ), "a buffer that could not be allocated means no library call");
            assertEquals(-1, out.iPrio);
        } else {
            assertEquals(3, r);
            assertEquals(Integer.MAX_VALUE, ints(READ)[2]);
            assertArrayEquals("abc".getBytes(StandardCharsets.US_ASCII), out.byBuf);
        }
    }

    // Read out-objects short of a field, or with it under the right name and another type.
    static class OnlyBuf {
        byte[] byBuf = {9};
    }

    static class OnlyPrio {
        private int iPrio = -1;
    }

    static class BufAsString {
        String byBuf = "old";
        int iPrio = -1;
    }

    static class BufAsInts {
        int[] byBuf = {9};
        int iPrio = -1;
    }

    static class PrioAsLong {
        byte[] byBuf = {9};
        long iPrio = 1;
    }

    static class NoFields {
    }

    static Stream<Supplier<Object>> readObjectsShortOfAField() {
        return Stream.of(OnlyBuf::new, OnlyPrio::new, BufAsString::new, BufAsInts::new, PrioAsLong::new,
                NoFields::new);
    }

    @ParameterizedTest
    @MethodSource("readObjectsShortOfAField")
    void readSkipsAMissingFieldAndWritesTheOthers(Supplier<Object> make) {
        script(READ, 5, new int[] {2}, RECEIVED);
        Object out = make.get();
        Map<String, Object> before = Fields.of(out);
        assertEquals(5, zv.jniRead(1, 2, 16, out));
        Fields.assertWritten(before, Map.of("byBuf", Arrays.copyOf(RECEIVED, 5), "iPrio", 2), out);
    }

    // ---- the receive priority of jniRead and jniPeek ------------------------------------------------------------

    static Stream<Arguments> priorities() {
        return Stream.of(
                Arguments.of("switch off: the default", 0, (Supplier<Object>) () -> readWithPrio(1), 4),
                Arguments.of("switch on: the out-object's", 1, (Supplier<Object>) () -> readWithPrio(1), 1),
                Arguments.of("any non-zero switch", -5, (Supplier<Object>) () -> readWithPrio(Integer.MIN_VALUE),
                        Integer.MIN_VALUE),
                Arguments.of("switch on, priority 0", 1, (Supplier<Object>) () -> readWithPrio(0), 0),
                Arguments.of("switch on, no iPrio", 1, (Supplier<Object>) OnlyBuf::new, 4),
                Arguments.of("switch on, iPrio not an int", 1, (Supplier<Object>) PrioAsLong::new, 4),
                Arguments.of("switch on, no fields", 1, (Supplier<Object>) NoFields::new, 4));
    }

    // The priorities a read and a peek start from before any configuration has set the switch: taken before
    // FreshLibrary sets it for the first test, as the class has a VM of its own.
    private static int readPrioBeforeAnyConfiguration;
    private static int peekPrioBeforeAnyConfiguration;

    @BeforeAll
    static void readAndPeekBeforeAnyConfiguration() {
        zvJniConnect first = new zvJniConnect();
        script(READ, 1, null, RECEIVED);
        script(PEEK, 1, null, null);
        assertEquals(1, first.jniRead(1, 2, 16, readWithPrio(1)));
        readPrioBeforeAnyConfiguration = ints(READ)[3];
        assertEquals(1, first.jniPeek(1, 2, readWithPrio(1)));
        peekPrioBeforeAnyConfiguration = ints(PEEK)[2];
        reset();
    }

    @Test
    void theSwitchIsOffUntilAConfigurationTurnsItOn() {
        assertEquals(4, readPrioBeforeAnyConfiguration, "read: the default, not the out-object's 1");
        assertEquals(4, peekPrioBeforeAnyConfiguration, "peek: the default, not the out-object's 1");
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("priorities")
    void readAndPeekTakeThePriorityFromTheOutObjectOnlyWhileTheSwitchIsOn(String name, int switchValue,
            Supplier<Object> make, int expected) {
        FreshLibrary.setSwitch(switchValue);
        // The library receives one byte and leaves the priority as it was given.
        script(READ, 1, null, RECEIVED);
        script(PEEK, 1, null, null);

        Object readOut = make.get();
        assertEquals(1, zv.jniRead(1, 2, 16, readOut));
        assertEquals(expected, ints(READ)[3]);
        Object peekOut = make.get();
        assertEquals(1, zv.jniPeek(1, 2, peekOut));
        assertEquals(expected, ints(PEEK)[2]);

        if (readOut instanceof zvJniConnect.OutRead) {
            assertEquals(expected, ((zvJniConnect.OutRead) readOut).iPrio);
            assertEquals(expected, ((zvJniConnect.OutRead) peekOut).iPrio);
        }
    }

    private static zvJniConnect.OutRead readWithPrio(int prio) {
        zvJniConnect.OutRead out = new zvJniConnect.OutRead();
        out.iPrio = prio;
        return out;
    }

    private static zvJniConnect.OutRead presetRead() {
        zvJniConnect.OutRead out = readWithPrio(-1);
        out.byBuf = new byte[] {9, 9};
        return out;
    }

    // ---- jniPeek ------------------------------------------------------------------------------------------------

    @Test
    void peekReportsThePriorityAndLeavesByBufAlone() {
        script(PEEK, 3, new int[] {6}, null);
        zvJniConnect.OutRead out = presetRead();
        byte[] earlier = out.byBuf;
        assertEquals(3, zv.jniPeek(7, 8, out));
        assertEquals(6, out.iPrio);
        assertSame(earlier, out.byBuf);
        assertArrayEquals(new byte[] {9, 9}, earlier);
        assertArrayEquals(new int[] {7, 8, 4}, ints(PEEK), "handles, and the priority on entry");
    }

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#nothing")
    void peekLeavesTheOutObjectUntouchedOnANonPositiveResult(int result) {
        script(PEEK, result, new int[] {6}, null);
        zvJniConnect.OutRead out = presetRead();
        assertEquals(result, zv.jniPeek(1, 2, out));
        assertEquals(-1, out.iPrio);
    }

    static Stream<Supplier<Object>> peekObjectsShortOfAField() {
        return Stream.of(OnlyBuf::new, PrioAsLong::new, NoFields::new, OnlyPrio::new);
    }

    @ParameterizedTest
    @MethodSource("peekObjectsShortOfAField")
    void peekSkipsAMissingFieldAndReturnsTheSameResult(Supplier<Object> make) {
        script(PEEK, 3, new int[] {6}, null);
        Object out = make.get();
        Map<String, Object> before = Fields.of(out);
        assertEquals(3, zv.jniPeek(1, 2, out));
        Fields.assertWritten(before, Map.of("iPrio", 6), out);
    }

}
