package com.zelvane.connect.bench;

/**
 * The floors the module is measured against, in a bench-only native module: for each kind of method the least a
 * JNI call of that kind can cost, called with the method's own arguments (and, for an out-object, the number of
 * its shape); a blank static native method; and one allocation plus one {@code memcpy}.
 */
public final class Floors {
    static {
        System.loadLibrary("zvBenchFloors");
    }

    /** Pass-through: ints in, an int out, one library call. */
    public native int passThrough(int a, int b);

    /** Text in: each non-null string read and released around one library call. */
    public native int textIn(int a, String s1, String s2, String s3, String s4);

    /** Text out: one library text made into a new string. */
    public native String textOut(int a);

    /** Out-object: the library call of a shape and its fields written, each looked up on this call. */
    public native int outObject(int shape, int a, int b, Object out);

    /** The out-object shapes, one per method; {@link #SHAPES} of them. */
    public static final int EVENT = 0, INFO = 1, PEEK = 2, SERVER_REPLY = 3, SERVER_NOTIFY = 4, FWD_STATUS = 5,
            FWD_STATISTIC = 6, FWD_STAT_USED = 7, SHAPES = 8;

    /** Out-object of records: the LAN scan's array of new item objects. */
    public native int outItems(int a, Object out);

    /** Bytes in: the array copied into a native buffer of its own for the library's write. */
    public native int bytesIn(int a, int b, byte[] d, int c);

    /** Bytes out: the library's read into a native buffer, copied into a new array in the out-object. */
    public native int bytesOut(int a, int b, int size, Object out);

    /** A static native method with no arguments and nothing in it. */
    public static native void blank();

    /** One allocation of {@code size} bytes, one memcpy into it, one free. */
    public native int memcpy(int size);

    /** Bytes of the static source behind {@link #memcpy}; sizes above it are refused. */
    public static final int MEMCPY_MAX = 1 << 20;
}
