package com.zelvane.connect.testing;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * The records the library fills, laid out as the library lays them out, for the scripted library to hand to the module.
 */
public final class Records {
    /** The session description: four text slots, then the connection type, then 12 bytes the module never reads. */
    public static final int INFO_SIZE = 400, PEER_ID = 0, ADDR_PUB = 128, ADDR_PRIV = 192, LISTEN_ID = 256,
            CNNT_TYPE = 384;
    /** The width of each of the session description's text slots, in record order. */
    public static final int[][] INFO_SLOTS = {{PEER_ID, 128}, {ADDR_PUB, 64}, {ADDR_PRIV, 64}, {LISTEN_ID, 128}};
    /** A scan record: the address at its start, the identity after it; the module gives room for SCAN_MAX. */
    public static final int SCAN_RECORD = 192, SCAN_ADDR = 64, SCAN_ID = 128, SCAN_MAX = 32;

    private Records() {
    }

    /** A session description; the bytes past the connection type hold junk, which must never show. */
    public static byte[] info(byte[] peerId, byte[] addrPub, byte[] addrPriv, byte[] listenId, int cnntType) {
        ByteBuffer record = ByteBuffer.allocate(INFO_SIZE).order(ByteOrder.nativeOrder());
        byte[][] texts = {peerId, addrPub, addrPriv, listenId};
        for (int i = 0; i < texts.length; i++) {
            if (texts[i].length > INFO_SLOTS[i][1]) throw new IllegalArgumentException("a slot holds at most its width");
            record.position(INFO_SLOTS[i][0]);
            record.put(texts[i]);
        }
        record.putInt(CNNT_TYPE, cnntType);
        record.position(CNNT_TYPE + 4);
        record.put(StandIn.filled(INFO_SIZE - CNNT_TYPE - 4, '#'));
        return record.array();
    }

    /** A session description of four ended texts. */
    public static byte[] info(String peerId, String addrPub, String addrPriv, String listenId, int cnntType) {
        return info(StandIn.cText(peerId), StandIn.cText(addrPub), StandIn.cText(addrPriv), StandIn.cText(listenId),
                cnntType);
    }

    /** Scan records, all zero until {@link #put}. */
    public static final class Scan {
        public final byte[] bytes;

        public Scan(int count) {
            bytes = new byte[count * SCAN_RECORD];
        }

        public Scan put(int i, byte[] addr, byte[] id) {
            System.arraycopy(addr, 0, bytes, i * SCAN_RECORD, addr.length);
            System.arraycopy(id, 0, bytes, i * SCAN_RECORD + SCAN_ADDR, id.length);
            return this;
        }

        public Scan put(int i, String addr, String id) {
            return put(i, StandIn.cText(addr), StandIn.cText(id));
        }
    }

    /** {@code count} records, record i holding the address {@code "addr-i"} and the identity {@code "id-i"}. */
    public static Scan scan(int count) {
        Scan s = new Scan(count);
        for (int i = 0; i < count; i++) {
            s.put(i, "addr-" + i, "id-" + i);
        }
        return s;
    }
}
