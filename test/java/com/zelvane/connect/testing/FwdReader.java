package com.zelvane.connect.testing;

import com.zelvane.connect.zvJniConnect;
import java.lang.reflect.Field;
import java.util.function.Supplier;

/** The three peer-forwarding readers: the operation, the call, and the fields they fill in the library's order. */
public enum FwdReader {
    STATUS("jniPeerFwdStatus", StandIn.FWD_STATUS, zvJniConnect.OutPeerFwdStatus::new, "iStatus", "iSessCount") {
        @Override
        public int call(zvJniConnect zv, int instance, Object out) {
            return zv.jniPeerFwdStatus(instance, out);
        }

        @Override
        public int callFailing(int instance, Object out) {
            return JniFault.jniPeerFwdStatus(instance, out);
        }
    },
    STATISTIC("jniPeerFwdStatistic", StandIn.FWD_STATISTIC, zvJniConnect.OutPeerFwdStatistic::new, "iSpeed", "iByteCount") {
        @Override
        public int call(zvJniConnect zv, int instance, Object out) {
            return zv.jniPeerFwdStatistic(instance, out);
        }

        @Override
        public int callFailing(int instance, Object out) {
            return JniFault.jniPeerFwdStatistic(instance, out);
        }
    },
    STAT_USED("jniPeerFwdStatUsed", StandIn.FWD_STAT_USED, zvJniConnect.OutPeerFwdStatUsed::new, "iSendSpeed", "iSendByteCount",
            "iRecvSpeed", "iRecvByteCount") {
        @Override
        public int call(zvJniConnect zv, int instance, Object out) {
            return zv.jniPeerFwdStatUsed(instance, out);
        }

        @Override
        public int callFailing(int instance, Object out) {
            return JniFault.jniPeerFwdStatUsed(instance, out);
        }
    };

    private final String method;
    public final int op;
    private final Supplier<Object> make;
    private final String[] fields;

    FwdReader(String method, int op, Supplier<Object> make, String... fields) {
        this.method = method;
        this.op = op;
        this.make = make;
        this.fields = fields;
    }

    @Override
    public String toString() {
        return method;
    }

    /** The method, called as the VM calls it. */
    public abstract int call(zvJniConnect zv, int instance, Object out);

    /** The method, called through the JNI environment that fails on demand. */
    public abstract int callFailing(int instance, Object out);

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
