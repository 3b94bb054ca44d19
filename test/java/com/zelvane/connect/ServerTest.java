package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Codes;
import com.zelvane.connect.testing.FreshLibrary;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

@ExtendWith(FreshLibrary.class)
class ServerTest {
    private final zvJniConnect zv = new zvJniConnect();

    /** An out-object for both fetches: the notification ignores iParam. */
    static class Both {
        String sData = "before";
        int iParam = -55;
    }

    /** The two fetches side by side: the operation, its buffer size, and the call. */
    enum Fetch {
        REPLY(SERVER_REPLY, 1024) {
            int call(zvJniConnect zv, int instance, Object out) {
                return zv.jniServerReply(instance, out);
            }
        },
        NOTIFY(SERVER_NOTIFY, 2048) {
            int call(zvJniConnect zv, int instance, Object out) {
                return zv.jniServerNotify(instance, out);
            }
        };

        final int op;
        final int size;

        Fetch(int op, int size) {
            this.op = op;
            this.size = size;
        }

        abstract int call(zvJniConnect zv, int instance, Object out);
    }

    // ---- jniServerRequest -------------------------------------------------------------------------------------

    @ParameterizedTest
    @MethodSource("com.zelvane.connect.testing.Codes#any")
    void requestHandsTheLibraryHandleTextAndIntAndReturnsItsResultUnchanged(int result) {
        willReturn(SERVER_REQUEST, result);
        assertEquals(result, zv.jniServerRequest(12, "get \u00e9\u0000x", Integer.MIN_VALUE));
        assertEquals(1, calls(SERVER_REQUEST));
        assertArrayEquals(new int[] {12, Integer.MIN_VALUE}, ints(SERVER_REQUEST));
        // Modified UTF-8: the embedded NUL travels as C0 80, so the library gets the whole text.
        assertArrayEquals(new byte[] {'g', 'e', 't', ' ', (byte) 0xC3, (byte) 0xA9, (byte) 0xC0, (byte) 0x80, 'x'},
                text(SERVER_REQUEST, 0));
    }

    // ---- jniServerReply and jniServerNotify --------------------------------------------------------------------

    @Test
    void replyStoresTheTextAndTheParameterTheLibraryWrote() {
        script(SERVER_REPLY, 0, new int[] {-42}, cText("reply text"));
        zvJniConnect.OutServerReply out = new zvJniConnect.OutServerReply();
        assertEquals(0, zv.jniServerReply(9, out));
        assertEquals("reply text", out.sData);
        assertEquals(-42, out.iParam);
        assertArrayEquals(new int[] {9, 1024, 0}, ints(SERVER_REPLY), "handle, size, parameter 0 on entry");
    }

    @Test
    void notifyStoresTheTextTheLibraryWrote() {
        script(SERVER_NOTIFY, 0, null, cText("note"));
        zvJniConnect.OutServerNotify out = new zvJniConnect.OutServerNotify();
        assertEquals(0, zv.jniServerNotify(-3, out));
        assertEquals("note", out.sData);
        assertArrayEquals(new int[] {-3, 2048}, ints(SERVER_NOTIFY));
    }

    @ParameterizedTest
    @MethodSource("fetches")
    void theLibraryGetsAZeroFilledBufferOfTheFullSize(Fetch fetch) {
        fetch.call(zv, 1, new Both());
        assertArrayEquals(new byte[fetch.size], bytes(fetch.op));
    }

    static Stream<Fetch> fetches() {
        return Stream.of(Fetch.values());
    }

    /** What the library writes into the buffer, and the text Java must get, for each fetch. */
    static Stream<Arguments> texts() {
        Stream.Builder<Arguments> b = Stream.builder();
        for (Fetch f : Fetch.values()) {
            int max = f.size - 1;
            b.add(Arguments.of(f, null, ""));  // nothing written
            b.add(Arguments.of(f, cText(""), ""));
            b.add(Arguments.of(f, cText("r".repeat(max)), "r".repeat(max)));  // the longest text with its NUL
            b.add(Arguments.of(f, filled(f.size, 'u'), "u".repeat(f.size)));  // fills the buffer, no NUL
            b.add(Arguments.of(f, new byte[] {'a', 'b', 0, 'c'}, "ab"));
            b.add(Arguments.of(f, cText("\u00e9t\u00e9 \u4e2d"), "\u00e9t\u00e9 \u4e2d"));
        }
        return b.build();
    }

    @ParameterizedTest
    @MethodSource("texts")
    void aFetchedTextIsPassedOnWholeAndBoundedToItsBuffer(Fetch fetch, byte[] written, String expected) {
        script(fetch.op, 0, new int[] {7}, written);
        Both out = new Both();
        assertEquals(0, fetch.call(zv, 1, out));
        assertEquals(expected, out.sData);
    }

    @Test
    void replyWithNothingWrittenStoresAnEmptyTextAndParameterZero() {
        willReturn(SERVER_REPLY, 0);
        Both out = new Both();
        assertEquals(0, zv.jniServerReply(1, out));
        assertEquals("", out.sData);
        assertEquals(0, out.iParam);
    }

    static Stream<Arguments> failures() {
        return fetches().flatMap(f -> Codes.failures().boxed()
                .map(code -> Arguments.of(f, code)));
    }

    @ParameterizedTest
    @MethodSource("failures")
    void aLibraryFailureIsReturnedAndLeavesTheObjectAsItWas(Fetch fetch, int failure) {
        script(fetch.op, failure, new int[] {99}, cText("written anyway"));
        Both out = new Both();
        assertEquals(failure, fetch.call(zv, 1, out));
        assertEquals("before", out.sData);
        assertEquals(-55, out.iParam);
    }

    static class OnlyParam {
        int iParam = -1;
    }

    static class TextOfAnotherType {
        int sData = 5;  // named like the text, but not a String
        int iParam = -1;
    }

    static class OnlyText {
        private String sData;
    }

    @Test
    void replySkipsAMissingOrWrongTypeFieldAndWritesTheOther() {
        script(SERVER_REPLY, 0, new int[] {31}, cText("t"));

        OnlyParam onlyParam = new OnlyParam();
        assertEquals(0, zv.jniServerReply(1, onlyParam));
        assertEquals(31, onlyParam.iParam);

        TextOfAnotherType wrongType = new TextOfAnotherType();
        assertEquals(0, zv.jniServerReply(1, wrongType));
        assertEquals(5, wrongType.sData);
        assertEquals(31, wrongType.iParam);

        OnlyText onlyText = new OnlyText();
        assertEquals(0, zv.jniServerReply(1, onlyText));
        assertEquals("t", onlyText.sData, "private fields are written too");
    }

    @Test
    void notifyOnAnObjectWithoutTextReturnsZeroAndWritesNothing() {
        script(SERVER_NOTIFY, 0, null, cText("lost"));
        OnlyParam out = new OnlyParam();
        assertEquals(0, zv.jniServerNotify(1, out));
        assertEquals(1, calls(SERVER_NOTIFY));
        assertEquals(-1, out.iParam);
        assertEquals(0, zv.jniServerNotify(1, new TextOfAnotherType()));
    }
}
