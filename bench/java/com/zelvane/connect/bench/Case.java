package com.zelvane.connect.bench;

/** One timed case: what it measures ({@code id}), the fork group it runs in, and its loop. */
public final class Case {
    /** Kinds of case; the report pairs each bridge case with its floors and the alternatives. */
    public static final String BRIDGE = "bridge", EMPTY = "empty", LIB = "lib", REQ = "req", FFM = "ffm", JNA = "jna",
            PRIM = "prim", MEMCPY = "memcpy";

    public final String id;
    public final String group;
    public final String kind;
    /** The bytes one call moves, 0 where it is not a copy. */
    public final int bytes;
    public final Loop loop;

    public Case(String kind, String what, String group, int bytes, Loop loop) {
        this.id = kind + ":" + what;
        this.group = group;
        this.kind = kind;
        this.bytes = bytes;
        this.loop = loop;
    }
}
