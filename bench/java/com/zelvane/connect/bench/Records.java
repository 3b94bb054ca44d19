package com.zelvane.connect.bench;

import com.zelvane.connect.zvJniConnect;
import java.util.function.LongFunction;

/** The library's record layouts as its header gives them, for the JNA and FFM cases, which read records in Java. */
public final class Records {
    private Records() {
    }

    public static final int INFO_SIZE = 400, INFO_ADDR_PUB = 128, INFO_ADDR_PRIV = 192, INFO_LISTEN = 256,
            INFO_TYPE = 384;
    public static final int SCAN_RECORD = 192, SCAN_ID = 64, SCAN_MAX = 32;
    public static final int TEXT_BUF = 128, REPLY_BUF = 1024;

    /** The items of {@code n} scan records, their texts read by {@code textAt} at a byte offset. */
    public static zvJniConnect.OutLanScanResult.Item[] scanItems(int n, LongFunction<String> textAt) {
        zvJniConnect.OutLanScanResult.Item[] items = new zvJniConnect.OutLanScanResult.Item[n];
        for (int i = 0; i < n; i++) {
            zvJniConnect.OutLanScanResult.Item item = new zvJniConnect.OutLanScanResult.Item();
            item.sAddr = textAt.apply((long) i * SCAN_RECORD);
            item.sID = textAt.apply((long) i * SCAN_RECORD + SCAN_ID);
            items[i] = item;
        }
        return items;
    }
}
