package com.zelvane.connect.testing;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * Scripts the scripted library, the fake connection library the bridge's tests run against, and reads back what the
 * bridge gave it. A test reads as: the library will answer X; call the bridge; expect Y, and expect the library to have
 * been given Z. Scripts and records are per operation, named by its ordinal: the constants of {@link Ordinals}, which
 * come from the library's table of operations.
 */
public final class StandIn implements Ordinals {
    static {
        System.loadLibrary("zvStandInCtl");
    }

    private StandIn() {
    }

    /** Forgets every script and record. */
    public static native void reset();

    /**
     * Scripts an operation.
     *
     * @param op the ordinal
     * @param result what it returns
     * @param outInts what it writes to its out-ints (or priority), in argument order; null writes none
     * @param bytes what it copies into its buffer or record area (never more than the area); null writes nothing
     */
    public static native void script(int op, int result, int[] outInts, byte[] bytes);

    /** Scripts an operation to return {@code result} and write nothing. */
    public static void willReturn(int op, int result) {
        script(op, result, null, null);
    }

    /** How often the operation was called since the last reset. */
    public static native int calls(int op);

    /** The last call's int arguments in order, then the values its out-ints held on entry, in order. */
    public static native int[] ints(int op);

    /** The bytes of the last call's text argument number {@code index}, or null if it was null. */
    public static native byte[] text(int op, int index);

    /** The last call's text argument decoded as UTF-8, or null. */
    public static String textString(int op, int index) {
        byte[] b = text(op, index);
        return b == null ? null : new String(b, StandardCharsets.UTF_8);
    }

    /** The last call's bytes: data to write, the initialisation record, or a text buffer's content on entry. */
    public static native byte[] bytes(int op);

    /**
     * Hostile mode until the next {@link #reset}: every operation ignores its script and answers with adversarial but
     * ABI-legal data derived from {@code seed} (random codes and out-ints, unterminated texts, bytes that are not
     * modified UTF-8, counts past the room given, random records), and records what it answered.
     */
    public static native void hostile(long seed);

    /** Hostile mode: the last call's result, then each out-int it wrote, in order. */
    public static native int[] answer(int op);

    /** Hostile mode: the bytes the last call wrote into its buffer or record area, from its start. */
    public static native byte[] written(int op);

    /** The address of the log callback the last initialise call was given. */
    public static native long logCallback();

    /** The address of the VM this test runs in. */
    public static native long javaVm();

    /**
     * Calls the stored log callback from {@code threads} native threads, {@code lines} times each, with the texts
     * {@code prefix + thread + ":" + line + "\n"}; returns the sum of the callback's results, -1 without callback.
     */
    public static native long logFromThreads(int threads, int lines, String prefix);

    /** Calls the stored log callback once with exactly these bytes (a NUL is added); its result, -1 without one. */
    public static native int log(byte[] text);

    /**
     * Flushes the C standard output stream. The log callback never does; a test that writes through Java's
     * System.out as well uses this to keep the two streams from splitting each other's lines.
     */
    public static native void flushStdout();

    /**
     * Bytes the process's C heap has handed out and not had back (the sanitizer's count in a sanitizer build): where
     * a native buffer, or a text the VM copied out for the module, kept call after call would show.
     */
    public static native long cHeapInUse();

    /**
     * The bridge's tables of out-object fields, one {@code "<class> <name> <descriptor>"} text per field, the class
     * named as JNI names it ({@code com/zelvane/connect/zvJniConnect$OutEvent}).
     */
    public static native String[] outFields();

    /** Makes a JNI call with an exception pending, so that a test can see the checker report it. */
    public static native void misbehave();

    /** Stores to {@code address} in native code; an unmapped one crashes the VM, so that a test can see it reported. */
    public static native void crash(long address);

    /** The UTF-8 bytes of {@code s} followed by a NUL. */
    public static byte[] cText(String s) {
        byte[] b = s.getBytes(StandardCharsets.UTF_8);
        return Arrays.copyOf(b, b.length + 1);
    }

    /** {@code n} bytes of {@code c}, with no NUL. */
    public static byte[] filled(int n, char c) {
        byte[] b = new byte[n];
        Arrays.fill(b, (byte) c);
        return b;
    }
}
