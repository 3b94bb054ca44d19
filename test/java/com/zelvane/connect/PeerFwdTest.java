package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Fields;
import com.zelvane.connect.testing.StandIn;
import java.lang.reflect.Field;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class PeerFwdTest {
    private final zvJniConnect zv = new zvJniConnect();

    @BeforeEach
    void resetLibrary() {
        StandIn.reset();
    }

    /** The three readers: operation, the call, and the fields they fill in the library's argument order. */
    enum Reader {
        STATUS(FWD_STATUS, "iStatus", "iSessCount") {
            int call(zvJniConnect zv, int instance, Object out) {
                return zv.jniPeerFwdStatus(instance, out);
            }
        },
        STATISTIC(FWD_STATISTIC, "iSpeed", "iByteCount") {
            int call(zvJniConnect zv, int instance, Object out) {
                return zv.jniPeerFwdStatistic(instance, out);
            }
        },
        STAT_USED(FWD_STAT_USED, "iSendSpeed", "iSendByteCount", "iRecvSpeed", "iRecvByteCount") {
            int call(zvJniConnect zv, int instance, Object out) {
                return zv.jniPeerFwdStatUsed(instance, out);
            }
        };

        final int op;
        final String[] fields;

        Reader(int op, String... fields) {
            this.op = op;
            this.fields = fields;
        }

        abstract int call(zvJniConnect zv, int instance, Object out);

        /** The ready-made out-object, with every field set to a value no library call here writes. */
        Object preset() {
            Object out = this == STATUS ? new zvJniConnect.OutPeerFwdStatus()
                    : this == STATISTIC ? new zvJniConnect.OutPeerFwdStatistic() : new zvJniConnect.OutPeerFwdStatUsed();
            for (String f : fields) {
                setField(out, f, -1000);
            }
            return out;
        }
    }

    static void setField(Object o, String name, int value) {
        try {
            Field f = o.getClass().getDeclaredField(name);
            f.setAccessible(true);
            f.setInt(o, value);
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    static int[] fieldValues(Object o, String... names) {
        Map<String, Object> values = Fields.of(o);
        int[] result = new int[names.length];
        for (int i = 0; i < names.length; i++) {
            result[i] = (Integer) values.get(names[i]);
        }
        return result;
    }

    static Stream<Reader> readers() {
        return Stream.of(Reader.values());
    }

    // ---- the three readers ------------------------------------------------------------------------------------

    @ParameterizedTest
    @MethodSource("readers")
    void theIntsTheLibraryWroteGoToTheFieldsInArgumentOrder(Reader reader) {
        // Distinct values, the int range's ends included: {MIN, MAX} or {MIN, 2, 3, MAX}.
        int n = reader.fields.length;
        int[] written = new int[n];
        for (int i = 0; i < n; i++) {
            written[i] = i == 0 ? Integer.MIN_VALUE : i == n - 1 ? Integer.MAX_VALUE : i + 1;
        }
        script(reader.op, 0, written, null);
        Object out = reader.preset();
        assertEquals(0, reader.call(zv, 37, out));
        assertArrayEquals(written, fieldValues(out, reader.fields));

        int[] given = new int[1 + reader.fields.length];
        given[0] = 37;  // the handle, then every out-int 0 on entry
        assertArrayEquals(given, ints(reader.op));
    }

    @ParameterizedTest
    @MethodSource("readers")
    void aLibraryThatSucceedsWithoutWritingStoresZeroInEveryField(Reader reader) {
        willReturn(reader.op, 0);
        Object out = reader.preset();
        assertEquals(0, reader.call(zv, 1, out));
        assertArrayEquals(new int[reader.fields.length], fieldValues(out, reader.fields));
    }

    static Stream<Arguments> failures() {
        return readers().flatMap(r -> Stream.of(1, -1, -3, -127, Integer.MIN_VALUE, Integer.MAX_VALUE)
                .map(code -> Arguments.of(r, code)));
    }

    @ParameterizedTest
    @MethodSource("failures")
    void aLibraryFailureIsReturnedAndLeavesTheObjectAsItWas(Reader reader, int failure) {
        script(reader.op, failure, new int[] {5, 6, 7, 8}, null);
        Object out = reader.preset();
        Map<String, Object> before = Fields.of(out);
        assertEquals(failure, reader.call(zv, 1, out));
        assertEquals(before, Fields.of(out));
    }

    @ParameterizedTest
    @MethodSource("readers")
    void aNullObjectIsRefusedWithoutCallingTheLibrary(Reader reader) {
        assertEquals(zvJniConnect.ERR_BRIDGE, reader.call(zv, 1, null));
        assertEquals(0, calls(reader.op));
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
        return Stream.of(Arguments.of(Reader.STATUS, new StatusWithoutSessCount()),
                Arguments.of(Reader.STATUS, new StatusWithLongSessCount()),
                Arguments.of(Reader.STATUS, new StatusWithStaticSessCount()),
                Arguments.of(Reader.STATUS, new Object()),
                Arguments.of(Reader.STATISTIC, new StatisticWithoutSpeed()),
                Arguments.of(Reader.STATISTIC, new zvJniConnect.OutPeerFwdStatus()),
                Arguments.of(Reader.STAT_USED, new StatUsedWithoutRecvByteCount()),
                Arguments.of(Reader.STAT_USED, new StatUsedWithStringSendSpeed()));
    }

    @ParameterizedTest
    @MethodSource("incompleteObjects")
    void aMissingFieldGivesTheMissingFieldCodeWithNothingWritten(Reader reader, Object out) {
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
        script(FWD_STATUS, 0, new int[] {3, 9}, null);
        PrivateStatus out = new PrivateStatus();
        assertEquals(0, zv.jniPeerFwdStatus(1, out));
        assertEquals(3, out.iStatus);
        assertEquals(9, out.iSessCount);
        assertEquals(5, out.extra);
    }

    // ---- jniPeerFwdCfg ----------------------------------------------------------------------------------------

    @ParameterizedTest
    @ValueSource(ints = {0, 1, -1, -127, Integer.MIN_VALUE, Integer.MAX_VALUE})
    void cfgHandsTheLibraryTheHandleFourIntsAndTheTextLastAndReturnsItsResult(int result) {
        willReturn(FWD_CFG, result);
        assertEquals(result, zv.jniPeerFwdCfg(5, -1, Integer.MAX_VALUE, 0, Integer.MIN_VALUE, "relay \u00e9"));
        assertArrayEquals(new int[] {5, -1, Integer.MAX_VALUE, 0, Integer.MIN_VALUE}, ints(FWD_CFG));
        assertEquals("relay \u00e9", textString(FWD_CFG, 0));
    }

    @Test
    void cfgRefusesANullTextWithoutCallingTheLibrary() {
        assertEquals(zvJniConnect.ERR_BRIDGE, zv.jniPeerFwdCfg(1, 2, 3, 4, 5, null));
        assertEquals(0, calls(FWD_CFG));
    }
}
