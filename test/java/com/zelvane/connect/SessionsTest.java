package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Fields;
import com.zelvane.connect.testing.FreshLibrary;
import com.zelvane.connect.testing.Records;
import java.util.Map;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

@ExtendWith(FreshLibrary.class)
class SessionsTest {
    private final zvJniConnect zv = new zvJniConnect();

    // ---- jniOpen ------------------------------------------------------------------------------------------------

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#any")
    void openReturnsTheSessionTheLibraryWroteWhateverItHolds(int session) {
        script(OPEN, 0, new int[] {session}, null);
        assertEquals(session, zv.jniOpen(12, "peer-\u00e9"));
        assertArrayEquals(new int[] {12, 0}, ints(OPEN), "the instance, and the session out-int starts at 0");
        assertEquals("peer-\u00e9", textString(OPEN, 0));
    }

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#failures")
    void openReturnsALibraryFailureAndIgnoresTheOutInt(int failure) {
        script(OPEN, failure, new int[] {555}, null);
        assertEquals(failure, zv.jniOpen(1, "peer"));
    }

    // ---- jniEvent -----------------------------------------------------------------------------------------------

    @Test
    void eventCopiesWhatTheLibraryWroteAndPassesTheWaitLast() {
        script(EVENT, 0, new int[] {7, -8, Integer.MIN_VALUE}, null);
        zvJniConnect.OutEvent out = new zvJniConnect.OutEvent();
        assertEquals(0, zv.jniEvent(31, 250, out));
        assertEquals(7, out.iEventNow);
        assertEquals(-8, out.iSessNow);
        assertEquals(Integer.MIN_VALUE, out.iPrio);
        assertArrayEquals(new int[] {31, 250, 0, 0, 4}, ints(EVENT), "out-ints start at 0, 0 and 4");
    }

    @Test
    void eventWithALibraryThatWritesNothingReportsZeroZeroAndTheDefaultPriority() {
        willReturn(EVENT, 0);
        zvJniConnect.OutEvent out = presetEvent();
        assertEquals(0, zv.jniEvent(1, 0, out));
        assertEquals(0, out.iEventNow);
        assertEquals(0, out.iSessNow);
        assertEquals(4, out.iPrio);
    }

    @Test
    void eventIgnoresTheReceivePrioritySwitch() {
        FreshLibrary.setSwitch(true);
        willReturn(EVENT, 0);
        zvJniConnect.OutEvent out = presetEvent();
        out.iPrio = 1;
        assertEquals(0, zv.jniEvent(1, 0, out));
        assertEquals(4, ints(EVENT)[4], "the library is given 4, not the out-object's priority");
        assertEquals(4, out.iPrio);
    }

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#failures")
    void eventLeavesTheOutObjectUntouchedOnALibraryFailure(int failure) {
        script(EVENT, failure, new int[] {7, 8, 9}, null);
        zvJniConnect.OutEvent out = presetEvent();
        assertEquals(failure, zv.jniEvent(1, 0, out));
        assertEquals(-1, out.iEventNow);
        assertEquals(-1, out.iSessNow);
        assertEquals(-1, out.iPrio);
    }

    // Event out-objects short of one field, or with it under the right name and another type.
    static class EventNoEventNow {
        int iSessNow = -1, iPrio = -1;
    }

    static class EventNoSessNow {
        private int iEventNow = -1, iPrio = -1;
    }

    static class EventPrioAsLong {
        int iEventNow = -1, iSessNow = -1;
        long iPrio = -1;
    }

    static class EventSessAsInteger {
        int iEventNow = -1, iPrio = -1;
        Integer iSessNow = -1;
    }

    static class NoFields {
    }

    static Stream<Supplier<Object>> eventObjectsShortOfAField() {
        return Stream.of(EventNoEventNow::new, EventNoSessNow::new, EventPrioAsLong::new, EventSessAsInteger::new,
                NoFields::new,
                // Fields inherited from a superclass belong to the runtime class too.
                () -> new zvJniConnect.OutEvent() {});
    }

    @ParameterizedTest
    @MethodSource("eventObjectsShortOfAField")
    void eventSkipsAMissingFieldAndWritesTheOthers(Supplier<Object> make) {
        script(EVENT, 0, new int[] {7, 8, 9}, null);
        Object out = make.get();
        Map<String, Object> before = Fields.of(out);
        assertEquals(0, zv.jniEvent(1, 0, out));
        Fields.assertWritten(before, Map.of("iEventNow", 7, "iSessNow", 8, "iPrio", 9), out);
    }

    private static zvJniConnect.OutEvent presetEvent() {
        zvJniConnect.OutEvent out = new zvJniConnect.OutEvent();
        out.iEventNow = -1;
        out.iSessNow = -1;
        out.iPrio = -1;
        return out;
    }

    // ---- jniInfo ------------------------------------------------------------------------------------------------

    static Stream<Arguments> infoTexts() {
        return Stream.of(
                Arguments.of("short texts", cText("peer-1"), cText("203.0.113.5:4000"), cText("10.0.0.2:4000"),
                        cText("listen-9"), "peer-1", "203.0.113.5:4000", "10.0.0.2:4000", "listen-9"),
                Arguments.of("empty texts", cText(""), cText(""), cText(""), cText(""), "", "", "", ""),
                Arguments.of("slot width minus one", cText("p".repeat(127)), cText("u".repeat(63)),
                        cText("v".repeat(63)), cText("l".repeat(127)), "p".repeat(127), "u".repeat(63),
                        "v".repeat(63), "l".repeat(127)),
                // No NUL in any slot: each string holds its own slot's bytes and none of the next slot's.
                Arguments.of("unterminated slots", filled(128, 'P'), filled(64, 'U'), filled(64, 'V'),
                        filled(128, 'L'), "P".repeat(128), "U".repeat(64), "V".repeat(64), "L".repeat(128)),
                Arguments.of("one unterminated slot between ended ones", cText("peer"), filled(64, 'U'),
                        cText("priv"), cText("listen"), "peer", "U".repeat(64), "priv", "listen"),
                Arguments.of("text ends before the slot's junk", new byte[] {'a', 0, 'b', 'c'},
                        new byte[] {'d', 0, 'e'}, cText("\u00e9t\u00e9"), new byte[] {0, 'x'}, "a", "d",
                        "\u00e9t\u00e9", ""));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("infoTexts")
    void infoCopiesEachTextBoundedToItsSlotAndTheConnectionType(String name, byte[] peerId, byte[] addrPub,
            byte[] addrPriv, byte[] listenId, String expPeer, String expPub, String expPriv, String expListen) {
        script(INFO, 0, null, Records.info(peerId, addrPub, addrPriv, listenId, -42));
        zvJniConnect.OutInfo out = new zvJniConnect.OutInfo();
        assertEquals(0, zv.jniInfo(5, 6, out));
        assertEquals(expPeer, out.sPeerID);
        assertEquals(expPub, out.sAddrPub);
        assertEquals(expPriv, out.sAddrPriv);
        assertEquals(expListen, out.sListenID);
        assertEquals(-42, out.iCnntType);
        assertArrayEquals(new int[] {5, 6}, ints(INFO));
    }

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#failures")
    void infoLeavesTheOutObjectUntouchedOnALibraryFailure(int failure) {
        script(INFO, failure, null, Records.info(cText("p"), cText("a"), cText("b"), cText("l"), 3));
        zvJniConnect.OutInfo out = presetInfo();
        assertEquals(failure, zv.jniInfo(1, 2, out));
        assertEquals("old", out.sPeerID);
        assertEquals("old", out.sAddrPub);
        assertEquals("old", out.sAddrPriv);
        assertEquals("old", out.sListenID);
        assertEquals(-1, out.iCnntType);
    }

    // Info out-objects short of one field, or with it under the right name and another type.
    static class InfoNoAddrPriv {
        String sPeerID = "old", sAddrPub = "old", sListenID = "old";
        int iCnntType = -1;
    }

    static class InfoNoPeerID {
        private String sAddrPub = "old", sAddrPriv = "old", sListenID = "old";
        private int iCnntType = -1;
    }

    static class InfoListenIdAsBytes {
        String sPeerID = "old", sAddrPub = "old", sAddrPriv = "old";
        byte[] sListenID = {1};
        int iCnntType = -1;
    }

    static class InfoCnntTypeAsString {
        String sPeerID = "old", sAddrPub = "old", sAddrPriv = "old", sListenID = "old";
        String iCnntType = "old";
    }

    static class InfoAddrPubAsObject {
        String sPeerID = "old", sAddrPriv = "old", sListenID = "old";
        Object sAddrPub = "old";
        int iCnntType = -1;
    }

    static Stream<Supplier<Object>> infoObjectsShortOfAField() {
        return Stream.of(InfoNoAddrPriv::new, InfoNoPeerID::new, InfoListenIdAsBytes::new, InfoCnntTypeAsString::new,
                InfoAddrPubAsObject::new, NoFields::new);
    }

    @ParameterizedTest
    @MethodSource("infoObjectsShortOfAField")
    void infoSkipsAMissingFieldAndWritesTheOthers(Supplier<Object> make) {
        script(INFO, 0, null, Records.info(cText("peer"), cText("pub"), cText("priv"), cText("listen"), 77));
        Object out = make.get();
        Map<String, Object> before = Fields.of(out);
        assertEquals(0, zv.jniInfo(1, 2, out));
        Fields.assertWritten(before, Map.of("sPeerID", "peer", "sAddrPub", "pub", "sAddrPriv", "priv", "sListenID",
                "listen", "iCnntType", 77), out);
    }

    private static zvJniConnect.OutInfo presetInfo() {
        zvJniConnect.OutInfo out = new zvJniConnect.OutInfo();
        out.sPeerID = out.sAddrPub = out.sAddrPriv = out.sListenID = "old";
        out.iCnntType = -1;
        return out;
    }
}
