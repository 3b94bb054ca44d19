package com.zelvane.connect;

/**
 * Test-only: the outer shape of the Java class, compiled only so that its scan item class can be put on a class
 * path ahead of the module's jar. Only the item class is taken from here: it has an identity but no address.
 */
public class zvJniConnect {
    /** Same as the module's, as far as the item class needs it. */
    public static class OutLanScanResult {
        /** The nodes found. */
        public Item[] Result;

        /** An item class without {@code sAddr}. */
        public static class Item {
            /** The node's identity. */
            public String sID;
        }
    }
}
