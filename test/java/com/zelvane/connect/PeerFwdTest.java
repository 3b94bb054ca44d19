package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Codes;
import com.zelvane.connect.testing.Fields;
import com.zelvane.connect.testing.FreshLibrary;
import com.zelvane.connect.testing.FwdReader;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

@ExtendWith(FreshLibrary.class)
class PeerFwdTest {
    private final zvJniConnect zv = new zvJniConnect();

    static Stream<FwdReader> readers() {
        return Stream.of(FwdReader.values());
    }

    // ---- the three readers ------------------------------------------------------------------------------------

    @ParameterizedTest
    @MethodSource("readers")
    void theIntsTheLibraryWroteGoToTheFieldsInArgumentOrder(FwdReader reader) {
        // Distinct values, the int range's ends included: {MIN, MAX} or {MIN, 2, 3, MAX}.
        int n = reader.fields().length;
        int[] written = new int[n];
        for (int i = 0; i < n; i++) {
            written[i] = i == 0 ? Integer.MIN_VALUE : i == n - 1 ? Integer.MAX_VALUE : i + 1;
        }
        script(reader.op, 0, written, null);
        Object out = reader.preset(-1000);
        assertEquals(0, reader.call(zv, 37, out));
        assertArrayEquals(written, reader.values(out));

        int[] given = new int[1 + reader.fields().length];
        given[0] = 37;  // the handle, then every out-int 0 on entry
        assertArrayEquals(given, ints(reader.op));
    }

    @ParameterizedTest
    @MethodSource("readers")
    void aLibraryThatSucceedsWithoutWritingStoresZeroInEveryField(FwdReader reader) {
        willReturn(reader.op, 0);
        Object out = reader.preset(-1000);
        assertEquals(0, reader.call(zv, 1, out));
        assertArrayEquals(new int[reader.fields().length], reader.values(out));
    }

    static Stream<Arguments> failures() {
        return readers().flatMap(r -> Codes.failures().boxed()
                .map(code -> Arguments.of(r, code)));
    }

    @ParameterizedTest
    @MethodSource("failures")
    void aLibraryFailureIsReturnedAndLeavesTheObjectAsItWas(FwdReader reader, int failure) {
        script(reader.op, failure, new int[] {5, 6, 7, 8}, null);
        Object out = reader.preset(-1000);
        Map<String, Object> before = Fields.of(out);
        assertEquals(failure, reader.call(zv, 1, out));
        assertEquals(before, Fields.of(out));
    }

    // Out-objects that lack one field, or have it with another type or as a static: each must be left untouched.

    static class StatusWithoutSessCount {
        int iStatus = 77;
    }

    static class StatusWithLongSessCount {
        int iStatus = 77;
        long iSessCount = 88;
    }

    static class StatusWithStaticSessCount {
        static int iSessCount = 88;
        int iStatus = 77;
    }

    static class StatisticWithoutSpeed {
        int iByteCount = 66;
    }

    static class StatUsedWithoutRecvByteCount {
        int iSendSpeed = 11;
        int iSendByteCount = 12;
        int iRecvSpeed = 13;
    }

    static class StatUsedWithStringSendSpeed {
        String iSendSpeed = "kept";
        int iSendByteCount = 12;
        int iRecvSpeed = 13;
        int iRecvByteCount = 14;
    }

    static Stream<Arguments> incompleteObjects() {
        return Stream.of(Arguments.of(FwdReader.STATUS, new StatusWithoutSessCount()),
                Arguments.of(FwdReader.STATUS, new StatusWithLongSessCount()),
                Arguments.of(FwdReader.STATUS, new StatusWithStaticSessCount()),
                Arguments.of(FwdReader.STATUS, new Object()),
                Arguments.of(FwdReader.STATISTIC, new StatisticWithoutSpeed()),
                Arguments.of(FwdReader.STATISTIC, new zvJniConnect.OutPeerFwdStatus()),
                Arguments.of(FwdReader.STAT_USED, new StatUsedWithoutRecvByteCount()),
                Arguments.of(FwdReader.STAT_USED, new StatUsedWithStringSendSpeed()));
    }

    @ParameterizedTest
    @MethodSource("incompleteObjects")
    void aMissingFieldGivesTheMissingFieldCodeWithNothingWritten(FwdReader reader, Object out) {
        script(reader.op, 0, new int[] {1, 2, 3, 4}, null);
        Map<String, Object> before = Fields.of(out);
        assertEquals(zvJniConnect.ERR_FIELD_MISSING, reader.call(zv, 1, out));
        assertEquals(before, Fields.of(out));
        assertEquals(88, StatusWithStaticSessCount.iSessCount, "a static of the field's name is not written");
        assertEquals(1, calls(reader.op));
    }

    static class PrivateStatus {
        private int iSessCount;
        private int iStatus;
        private long extra = 5;
    }

    @Test
    void privateFieldsInAnyOrderAreFilledAndOtherFieldsAreLeftAlone() {
        script(PEER_FWD_STATUS, 0, new int[] {3, 9}, null);
        PrivateStatus out = new PrivateStatus();
        assertEquals(0, zv.jniPeerFwdStatus(1, out));
        assertEquals(3, out.iStatus);
        assertEquals(9, out.iSessCount);
        assertEquals(5, out.extra);
    }

    // ---- jniPeerFwdCfg ----------------------------------------------------------------------------------------

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#any")
    void cfgHandsTheLibraryTheHandleFourIntsAndTheTextLastAndReturnsItsResult(int result) {
        willReturn(PEER_FWD_CFG, result);
        assertEquals(result, zv.jniPeerFwdCfg(5, -1, Integer.MAX_VALUE, 0, Integer.MIN_VALUE, "relay \u00e9"));
        assertArrayEquals(new int[] {5, -1, Integer.MAX_VALUE, 0, Integer.MIN_VALUE}, ints(PEER_FWD_CFG));
        assertEquals("relay \u00e9", textString(PEER_FWD_CFG, 0));
    }
}
