package com.zelvane.connect.testing;

import com.zelvane.connect.zvJniConnect;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;

/**
 * The module's 24 native methods, called through a JNI environment that fails on demand (the test module
 * {@code zvJniFault}). Each call hands the module's own exported function a copy of the thread's JNI function table
 * in which the functions that can fail count their calls and, at the k-th set by {@link #failAt}, fail as the VM does:
 * the VM's error is thrown and null returned. Every other call goes to the VM's real function.
 *
 * <p>After each call, {@link #points} lists the failable calls it made, {@link #failed} says which one failed, and
 * {@link #violations} what the wrapper saw go wrong: a JNI call other than the exception functions made while an
 * exception was pending, a text from {@code GetStringUTFChars} not released, an exception pending on return, a frame
 * holding more local references than it had room for. {@link #localPeak} is the most local references the call held
 * at once in one frame.
 */
public final class JniFault {
    static {
        // The calls go to the module the VM loaded for zvJniConnect; load it first.
        new zvJniConnect();
        System.loadLibrary("zvJniFault");
    }

    private JniFault() {
    }

    /** One failable call: the JNI function, what it was given, and its occurrence among the same calls. */
    public static final class Point {
        private final String function;
        private final String detail;
        private final int occurrence;

        public Point(String function, String detail, int occurrence) {
            this.function = function;
            this.detail = detail;
            this.occurrence = occurrence;
        }

        /** The JNI function. */
        public String function() {
            return function;
        }

        /** What it was given. */
        public String detail() {
            return detail;
        }

        /** Its occurrence among the same calls, from 1. */
        public int occurrence() {
            return occurrence;
        }

        @Override
        public boolean equals(Object o) {
            if (!(o instanceof Point)) return false;
            Point p = (Point) o;
            return function.equals(p.function) && detail.equals(p.detail) && occurrence == p.occurrence;
        }

        @Override
        public int hashCode() {
            return Objects.hash(function, detail, occurrence);
        }

        @Override
        public String toString() {
            return function + (detail.isEmpty() ? "" : " " + detail) + (occurrence > 1 ? " #" + occurrence : "");
        }
    }

    /** Makes the k-th failable call of each following call fail (1-based); 0 fails none. */
    public static native void failAt(int k);

    private static native String[] points();

    /** Index in {@link #callPoints} of the call that was made to fail, -1 if none. */
    public static native int failed();

    private static native String[] violations();

    /** The most local references the last call held at once in one frame. */
    public static native int localPeak();

    /** The failable calls of the last call, in order. */
    public static List<Point> callPoints() {
        List<Point> list = new ArrayList<>();
        for (String p : points()) {
            String[] parts = p.split("\t", -1);
            list.add(new Point(parts[0], parts[1], Integer.parseInt(parts[2])));
        }
        return list;
    }

    /** What went wrong in the last call, empty if nothing. */
    public static List<String> callViolations() {
        return List.of(violations());
    }

    /**
     * Runs one of the wrapper's canaries through the wrapped environment and returns what the wrapper reported: 0
     * releases a text with an exception pending, 1 never releases its text, 2 makes 17 local references, 3 the same
     * after {@code EnsureLocalCapacity(17)}, 4 makes 5 in a frame pushed for 4, 5 makes 64 and releases each, 6 leaves
     * an exception pending.
     */
    public static native String[] canary(int kind, String text);

    // The module's methods, with the same parameters; the wrapper calls the module's functions.
    public static native int jniSetConfig(String config);

    public static native int jniInitialize(int option, String s1, String s2, String s3, String s4, String s5, int i1,
            int i2, int i3, int i4, int i5, int i6, int i7, int i8);

    public static native int jniCleanup(int instance);

    public static native int jniLoginNow(int instance, int option);

    public static native String jniVersion();

    public static native String jniSelf(int instance);

    public static native int jniOpen(int instance, String peer);

    public static native int jniClose(int instance, int session);

    public static native int jniConnected(int instance, int session);

    public static native int jniEvent(int instance, int wait, Object out);

    public static native int jniInfo(int instance, int session, Object out);

    public static native int jniWrite(int instance, int session, byte[] data, int option);

    public static native int jniRead(int instance, int session, int size, Object out);

    public static native int jniPeek(int instance, int session, Object out);

    public static native int jniPend(int instance, int session, int option);

    public static native int jniServerRequest(int instance, String text, int param);

    public static native int jniServerReply(int instance, Object out);

    public static native int jniServerNotify(int instance, Object out);

    public static native int jniLanScanStart(int instance);

    public static native int jniLanScanResult(int instance, Object out);

    public static native int jniPeerFwdStatus(int instance, Object out);

    public static native int jniPeerFwdStatistic(int instance, Object out);

    public static native int jniPeerFwdStatUsed(int instance, Object out);

    public static native int jniPeerFwdCfg(int instance, int a, int b, int c, int d, String config);
}
