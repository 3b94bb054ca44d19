package com.zelvane.connect.testing;

import static com.zelvane.connect.testing.StandIn.*;

/**
 * Scripts the scripted library so that every operation succeeds and every output path of the module is reached: each
 * operation's answer is one of the constants here, for the tests to expect.
 */
public final class SucceedingLibrary {
    /** The handle initialise writes, and the session open writes. */
    public static final int INSTANCE = 41, SESSION = 42;
    /** What every operation that only returns a code returns; the configuration is accepted with 0. */
    public static final int CODE = 6;
    /** The event: its code, session and priority. */
    public static final int[] EVENT_INTS = {1, 2, 3};
    /** The session description. */
    public static final String PEER_ID = "peer", ADDR_PUB = "pub", ADDR_PRIV = "priv", LISTEN_ID = "listen";
    public static final int CNNT_TYPE = 7;
    /** What a read receives (a read asks for at least this many); read and peek leave the priority as given. */
    public static final byte[] READ_DATA = filled(4096, 'r');
    public static final int PEEK_RESULT = 9;
    /** The server's reply, its parameter, and the notification: texts near their buffers' size. */
    public static final String REPLY = "r".repeat(1000), NOTIFICATION = "n".repeat(2000);
    public static final int REPLY_PARAM = 12;
    /** A full scan: {@link Records#scan} of {@link Records#SCAN_MAX}. */
    public static final int SCAN_COUNT = Records.SCAN_MAX;
    /** The readers' values: each reader's fields get these in order, from the first of its own. */
    public static final int STATUS_FIRST = 1, STATISTIC_FIRST = 3, STAT_USED_FIRST = 5;
    public static final String VERSION_TEXT = "v\u00e9rsion 1.0", SELF_TEXT = "me";

    private SucceedingLibrary() {
    }

    /** Forgets every script and record, then scripts every operation to succeed. */
    public static void script() {
        StandIn.reset();
        StandIn.script(INITIALIZE, 0, new int[] {INSTANCE}, null);
        StandIn.script(OPEN, 0, new int[] {SESSION}, null);
        StandIn.script(EVENT, 0, EVENT_INTS, null);
        StandIn.script(INFO, 0, null, Records.info(PEER_ID, ADDR_PUB, ADDR_PRIV, LISTEN_ID, CNNT_TYPE));
        StandIn.script(READ, READ_DATA.length, null, READ_DATA);
        StandIn.script(PEEK, PEEK_RESULT, null, null);
        StandIn.script(SERVER_REPLY, 0, new int[] {REPLY_PARAM}, cText(REPLY));
        StandIn.script(SERVER_NOTIFY, 0, null, cText(NOTIFICATION));
        StandIn.script(LAN_SCAN_RESULT, SCAN_COUNT, null, Records.scan(SCAN_COUNT).bytes);
        StandIn.script(PEER_FWD_STATUS, 0, new int[] {STATUS_FIRST, STATUS_FIRST + 1}, null);
        StandIn.script(PEER_FWD_STATISTIC, 0, new int[] {STATISTIC_FIRST, STATISTIC_FIRST + 1}, null);
        StandIn.script(PEER_FWD_STAT_USED, 0,
                new int[] {STAT_USED_FIRST, STAT_USED_FIRST + 1, STAT_USED_FIRST + 2, STAT_USED_FIRST + 3}, null);
        StandIn.script(VERSION, 0, null, cText(VERSION_TEXT));
        StandIn.script(SELF, 0, null, cText(SELF_TEXT));
        willReturn(SET_CONFIG, 0);
        for (int op : new int[] {CLEANUP, LOGIN_NOW, CLOSE, CONNECTED, WRITE, PEND, SERVER_REQUEST, LAN_SCAN_START,
            PEER_FWD_CFG}) {
            willReturn(op, CODE);
        }
    }

    /** The first value the reader's fields get. */
    public static int first(FwdReader reader) {
        switch (reader) {
            case STATUS:
                return STATUS_FIRST;
            case STATISTIC:
                return STATISTIC_FIRST;
            default:
                return STAT_USED_FIRST;
        }
    }
}
