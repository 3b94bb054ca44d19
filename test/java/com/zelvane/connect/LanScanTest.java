package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.FreshLibrary;
import com.zelvane.connect.testing.Records;
import com.zelvane.connect.zvJniConnect.OutLanScanResult;
import com.zelvane.connect.zvJniConnect.OutLanScanResult.Item;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

@ExtendWith(FreshLibrary.class)
class LanScanTest {
    static final int ADDR = Records.SCAN_ADDR, ID = Records.SCAN_ID, MAX = Records.SCAN_MAX;

    private final zvJniConnect zv = new zvJniConnect();

    private static OutLanScanResult withPreviousResult() {
        OutLanScanResult out = new OutLanScanResult();
        out.Result = new Item[] {new Item()};
        return out;
    }

    // ---- jniLanScanResult -------------------------------------------------------------------------------------

    @Test
    void threeRecordsBecomeThreeItemsInRecordOrder() {
        Records.Scan r = new Records.Scan(3).put(0, "10.0.0.1:4000", "node-a").put(1, "10.0.0.2:4000", "node-b")
                .put(2, "[fe80::1]:4000", "n\u00f6de-c");
        script(LAN_SCAN_RESULT, 3, null, r.bytes);
        OutLanScanResult out = withPreviousResult();
        assertEquals(3, zv.jniLanScanResult(21, out));
        assertArrayEquals(new int[] {21, MAX}, ints(LAN_SCAN_RESULT), "handle, then room for 32 records");

        assertEquals(3, out.Result.length);
        String[][] expected = {{"node-a", "10.0.0.1:4000"}, {"node-b", "10.0.0.2:4000"},
            {"n\u00f6de-c", "[fe80::1]:4000"}};
        for (int i = 0; i < 3; i++) {
            assertEquals(Item.class, out.Result[i].getClass());
            assertEquals(expected[i][0], out.Result[i].sID, "identity of item " + i);
            assertEquals(expected[i][1], out.Result[i].sAddr, "address of item " + i);
        }
    }

    @Test
    void aFullScanOfThirtyTwoRecordsWithEverySlotFullBoundsEachTextToItsSlot() {
        // No text ends inside its slot: each address runs into its identity, each identity into the next
        // record, the last one to the end of the area.
        Records.Scan r = new Records.Scan(MAX);
        for (int i = 0; i < MAX; i++) {
            r.put(i, filled(ADDR, (char) ('A' + i % 26)), filled(ID, (char) ('a' + i % 26)));
        }
        script(LAN_SCAN_RESULT, MAX, null, r.bytes);
        OutLanScanResult out = new OutLanScanResult();
        assertEquals(MAX, zv.jniLanScanResult(1, out));
        assertEquals(MAX, out.Result.length);
        for (int i = 0; i < MAX; i++) {
            assertEquals(String.valueOf((char) ('a' + i % 26)).repeat(ID), out.Result[i].sID, "item " + i);
            assertEquals(String.valueOf((char) ('A' + i % 26)).repeat(ADDR), out.Result[i].sAddr, "item " + i);
        }
    }

    @Test
    void textsThatEndInsideTheirSlotArePassedOnWholeUpToTheirNul() {
        byte[] addr = cText("a".repeat(ADDR - 1));
        byte[] id = cText("i".repeat(ID - 1));
        byte[] early = {'x', 0, 'y', 'z', 0};
        script(LAN_SCAN_RESULT, 2, null, new Records.Scan(2).put(0, addr, id).put(1, early, early).bytes);
        OutLanScanResult out = new OutLanScanResult();
        assertEquals(2, zv.jniLanScanResult(1, out));
        assertEquals("a".repeat(ADDR - 1), out.Result[0].sAddr);
        assertEquals("i".repeat(ID - 1), out.Result[0].sID);
        assertEquals("x", out.Result[1].sAddr);
        assertEquals("x", out.Result[1].sID);
    }

    @Test
    void noRecordsStoresANewEmptyArray() {
        willReturn(LAN_SCAN_RESULT, 0);
        OutLanScanResult out = withPreviousResult();
        assertEquals(0, zv.jniLanScanResult(1, out));
        assertNotNull(out.Result);
        assertEquals(0, out.Result.length);
    }

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#negative")
    void aNegativeResultIsReturnedAndKeepsThePreviousArray(int failure) {
        script(LAN_SCAN_RESULT, failure, null, new Records.Scan(1).put(0, "addr", "id").bytes);
        OutLanScanResult out = withPreviousResult();
        Item[] previous = out.Result;
        assertEquals(failure, zv.jniLanScanResult(1, out));
        assertSame(previous, out.Result);
    }

    @ParameterizedTest
    @ValueSource(ints = {MAX + 1, 1000, Integer.MAX_VALUE})
    void aCountAboveTheRoomGivenIsRefusedAndKeepsThePreviousArray(int count) {
        Records.Scan r = new Records.Scan(MAX);
        for (int i = 0; i < MAX; i++) {
            r.put(i, "addr" + i, "id" + i);
        }
        script(LAN_SCAN_RESULT, count, null, r.bytes);
        OutLanScanResult out = withPreviousResult();
        Item[] previous = out.Result;
        assertEquals(zvJniConnect.ERR_BRIDGE, zv.jniLanScanResult(1, out));
        assertSame(previous, out.Result);
    }

    static class NoResult {
        Item[] result = {};  // not the field's name
    }

    static class ResultOfAnotherType {
        Object[] Result = {"kept"};
    }

    static class PrivateResult {
        private Item[] Result;
    }

    @Test
    void anObjectWithoutAResultArrayOfItemsGetsNothingAndTheBridgesCode() {
        script(LAN_SCAN_RESULT, 1, null, new Records.Scan(1).put(0, "addr", "id").bytes);
        NoResult noResult = new NoResult();
        assertEquals(zvJniConnect.ERR_BRIDGE, zv.jniLanScanResult(1, noResult));
        assertEquals(0, noResult.result.length);

        ResultOfAnotherType wrongType = new ResultOfAnotherType();
        assertEquals(zvJniConnect.ERR_BRIDGE, zv.jniLanScanResult(1, wrongType));
        assertArrayEquals(new Object[] {"kept"}, wrongType.Result);
        assertEquals(2, calls(LAN_SCAN_RESULT), "the library was asked both times");
    }

    @Test
    void anyObjectWithTheResultFieldIsFilledEvenThroughAPrivateField() {
        script(LAN_SCAN_RESULT, 1, null, new Records.Scan(1).put(0, "addr", "id").bytes);
        PrivateResult out = new PrivateResult();
        assertEquals(1, zv.jniLanScanResult(1, out));
        assertEquals("id", out.Result[0].sID);
        assertEquals("addr", out.Result[0].sAddr);
    }

    @Test
    void theBytesOfEachTextReachJavaAsModifiedUtf8() {
        byte[] twoByteNul = {(byte) 0xC0, (byte) 0x80, 'z', 0};  // an embedded NUL as Java writes it
        byte[] id = "\u4e2d\u6587".getBytes(StandardCharsets.UTF_8);
        script(LAN_SCAN_RESULT, 1, null, new Records.Scan(1).put(0, twoByteNul, cText(new String(id,
                StandardCharsets.UTF_8))).bytes);
        OutLanScanResult out = new OutLanScanResult();
        assertEquals(1, zv.jniLanScanResult(1, out));
        assertEquals("\u0000z", out.Result[0].sAddr);
        assertEquals("\u4e2d\u6587", out.Result[0].sID);
    }
}
