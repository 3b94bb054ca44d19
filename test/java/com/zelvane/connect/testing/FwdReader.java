package com.zelvane.connect.testing;

import com.zelvane.connect.zvJniConnect;
import java.lang.reflect.Field;
import java.util.function.Supplier;

/** The three peer-forwarding readers: the operation, the call, and the fields they fill in the library's order. */
public enum FwdReader {
    STATUS("jniPeerFwdStatus", StandIn.PEER_FWD_STATUS, zvJniConnect.OutPeerFwdStatus::new,
            zvJniConnect::jniPeerFwdStatus, JniFault::jniPeerFwdStatus, "iStatus", "iSessCount"),
    STATISTIC("jniPeerFwdStatistic", StandIn.PEER_FWD_STATISTIC, zvJniConnect.OutPeerFwdStatistic::new,
            zvJniConnect::jniPeerFwdStatistic, JniFault::jniPeerFwdStatistic, "iSpeed", "iByteCount"),
    STAT_USED("jniPeerFwdStatUsed", StandIn.PEER_FWD_STAT_USED, zvJniConnect.OutPeerFwdStatUsed::new,
            zvJniConnect::jniPeerFwdStatUsed, JniFault::jniPeerFwdStatUsed, "iSendSpeed", "iSendByteCount",
            "iRecvSpeed", "iRecvByteCount");

    /** A reader as the VM calls it. */
    private interface Call {
        int call(zvJniConnect zv, int instance, Object out);
    }

    /** A reader through the JNI environment that fails on demand. */
    private interface FailingCall {
        int call(int instance, Object out);
    }

    private final String method;
    public final int op;
    private final Supplier<Object> make;
    private final Call call;
    private final FailingCall failing;
    private final String[] fields;

    FwdReader(String method, int op, Supplier<Object> make, Call call, FailingCall failing, String... fields) {
        this.method = method;
        this.op = op;
        this.make = make;
        this.call = call;
        this.failing = failing;
        this.fields = fields;
    }

    @Override
    public String toString() {
        return method;
    }

    /** The method, called as the VM calls it. */
    public int call(zvJniConnect zv, int instance, Object out) {
        return call.call(zv, instance, out);
    }

    /** The method, called through the JNI environment that fails on demand. */
    public int callFailing(int instance, Object out) {
        return failing.call(instance, out);
    }

    /** The fields, in the order the library writes them. */
    public String[] fields() {
        return fields.clone();
    }

    /** The method's own out-object, each field preset to {@code first}, {@code first + 1}, ... in order. */
    public Object preset(int first) {
        Object out = make.get();
        for (int i = 0; i < fields.length; i++) {
            set(out, fields[i], first + i);
        }
        return out;
    }

    /** The values of the reader's fields in {@code out}, an object of the method's own class, in order. */
    public int[] values(Object out) {
        int[] v = new int[fields.length];
        for (int i = 0; i < fields.length; i++) {
            v[i] = (Integer) Fields.of(out).get(fields[i]);
        }
        return v;
    }

    private static void set(Object o, String name, int value) {
        try {
            Field f = o.getClass().getDeclaredField(name);
            f.setAccessible(true);
            f.setInt(o, value);
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }
}
