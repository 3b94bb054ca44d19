package com.zelvane.connect.bench;

import static com.zelvane.connect.bench.Fixture.CONFIG;
import static com.zelvane.connect.bench.Fixture.F;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.PEER;
import static com.zelvane.connect.bench.Fixture.SESSION;
import static com.zelvane.connect.bench.Fixture.Z;

import com.zelvane.connect.zvJniConnect;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Supplier;

/**
 * Before any figure is compared: every floor, JNA and FFM case must give the module's result and fill the
 * out-object exactly as the module does, or the comparison would time different work. Run by the benchmarks'
 * smoke test; exits with status 1 and names each difference.
 */
public final class CrossCheck {
    /** One way of making a call: its result, the out-object filled. */
    public interface Call<T> {
        int call(T out) throws Throwable;
    }

    private final List<String> failures = new ArrayList<>();
    private int compared;

    /** Each way must give the bridge's result and leave a fresh out-object as the bridge leaves one. */
    public <T> void same(String method, Supplier<T> fresh, Call<T> bridge, Map<String, Call<T>> ways) {
        String expected = outcome(fresh, bridge);
        ways.forEach((way, call) -> {
            compared++;
            String actual = outcome(fresh, call);
            if (!actual.equals(expected)) failures.add(method + " " + way + ": " + actual + ", the module: " + expected);
        });
    }

    private static <T> String outcome(Supplier<T> fresh, Call<T> call) {
        T out = fresh.get();
        try {
            return call.call(out) + " " + describe(out);
        } catch (Throwable t) {
            return "threw " + t;
        }
    }

    /** Every public field, recursively, arrays element by element. */
    static String describe(Object o) {
        if (o == null) return "null";
        if (o instanceof String) return '"' + (String) o + '"';
        if (o instanceof Number) return o.toString();
        if (o instanceof byte[]) return Arrays.toString((byte[]) o);
        if (o instanceof Object[]) {
            StringBuilder b = new StringBuilder("[");
            for (Object e : (Object[]) o) b.append(describe(e)).append(' ');
            return b.append(']').toString();
        }
        StringBuilder b = new StringBuilder("{");
        for (Field f : o.getClass().getFields()) {
            if (Modifier.isStatic(f.getModifiers())) continue;
            try {
                b.append(f.getName()).append('=').append(describe(f.get(o))).append(' ');
            } catch (IllegalAccessException e) {
                throw new AssertionError(e);
            }
        }
        return b.append('}').toString();
    }

    public static <T> Map<String, Call<T>> ways(Object... labelsAndCalls) {
        Map<String, Call<T>> m = new LinkedHashMap<>();
        for (int i = 0; i < labelsAndCalls.length; i += 2) {
            @SuppressWarnings("unchecked")
            Call<T> c = (Call<T>) labelsAndCalls[i + 1];
            m.put((String) labelsAndCalls[i], c);
        }
        return m;
    }

    /** A text a method returns, in a holder, so that texts compare like out-objects. */
    public static final class Text {
        public String text;
    }

    /**
     * The floors' and JNA's cases against the module. A floor that stands for every method of its kind is checked
     * against one of them: pass-through against {@code jniConnected}, text out against {@code jniSelf}, text in
     * against {@code jniOpen}, the one whose library call it makes.
     */
    public void common() {
        JnaLib.Mem m = new JnaLib.Mem();
        byte[] small = Fixture.payload(Fixture.SMALL), large = Fixture.payload(1 << 20);
        same("jniSetConfig", Text::new, o -> Z.jniSetConfig(CONFIG), ways("jna", (Call<Text>) o -> JnaLib.setConfig(CONFIG)));
        same("jniVersion", Text::new, o -> { o.text = Z.jniVersion(); return 0; },
                ways("jna", (Call<Text>) o -> { o.text = JnaLib.version(m); return 0; }));
        same("jniSelf", Text::new, o -> { o.text = Z.jniSelf(INSTANCE); return 0; },
                ways("floor", (Call<Text>) o -> { o.text = F.textOut(INSTANCE); return 0; }));
        same("jniOpen", Text::new, o -> Z.jniOpen(INSTANCE, PEER),
                ways("floor", (Call<Text>) o -> F.textIn(INSTANCE, PEER, null, null, null)));
        same("jniConnected", Text::new, o -> Z.jniConnected(INSTANCE, SESSION),
                ways("floor", (Call<Text>) o -> F.passThrough(INSTANCE, SESSION),
                        "jna", (Call<Text>) o -> JnaLib.connected(INSTANCE, SESSION)));
        same("jniEvent", zvJniConnect.OutEvent::new, o -> Z.jniEvent(INSTANCE, 0, o),
                ways("floor", (Call<zvJniConnect.OutEvent>) o -> F.outObject(Floors.EVENT, INSTANCE, 0, o),
                        "jna", (Call<zvJniConnect.OutEvent>) o -> JnaLib.event(m, INSTANCE, 0, o)));
        same("jniInfo", zvJniConnect.OutInfo::new, o -> Z.jniInfo(INSTANCE, SESSION, o),
                ways("floor", (Call<zvJniConnect.OutInfo>) o -> F.outObject(Floors.INFO, INSTANCE, SESSION, o),
                        "jna", (Call<zvJniConnect.OutInfo>) o -> JnaLib.info(m, INSTANCE, SESSION, o)));
        for (byte[] data : List.of(small, large)) {
            same("jniWrite " + data.length, Text::new, o -> Z.jniWrite(INSTANCE, SESSION, data, 0),
                    ways("floor", (Call<Text>) o -> F.bytesIn(INSTANCE, SESSION, data, 0),
                            "jna", (Call<Text>) o -> JnaLib.write(m, INSTANCE, SESSION, data, 0)));
            int size = data.length;
            same("jniRead " + size, zvJniConnect.OutRead::new, o -> Z.jniRead(INSTANCE, SESSION, size, o),
                    ways("floor", (Call<zvJniConnect.OutRead>) o -> F.bytesOut(INSTANCE, SESSION, size, o),
                            "jna", (Call<zvJniConnect.OutRead>) o -> JnaLib.read(m, INSTANCE, SESSION, size, o)));
        }
        same("jniPeek", zvJniConnect.OutRead::new, o -> Z.jniPeek(INSTANCE, SESSION, o),
                ways("floor", (Call<zvJniConnect.OutRead>) o -> F.outObject(Floors.PEEK, INSTANCE, SESSION, o)));
        same("jniServerReply", zvJniConnect.OutServerReply::new, o -> Z.jniServerReply(INSTANCE, o),
                ways("floor", (Call<zvJniConnect.OutServerReply>) o -> F.outObject(Floors.SERVER_REPLY, INSTANCE, 0, o),
                        "jna", (Call<zvJniConnect.OutServerReply>) o -> JnaLib.serverReply(m, INSTANCE, o)));
        same("jniServerNotify", zvJniConnect.OutServerNotify::new, o -> Z.jniServerNotify(INSTANCE, o),
                ways("floor",
                        (Call<zvJniConnect.OutServerNotify>) o -> F.outObject(Floors.SERVER_NOTIFY, INSTANCE, 0, o)));
        same("jniLanScanResult", zvJniConnect.OutLanScanResult::new, o -> Z.jniLanScanResult(INSTANCE, o),
                ways("floor", (Call<zvJniConnect.OutLanScanResult>) o -> F.outItems(INSTANCE, o),
                        "jna", (Call<zvJniConnect.OutLanScanResult>) o -> JnaLib.lanScanResult(m, INSTANCE, o)));
        same("jniPeerFwdStatus", zvJniConnect.OutPeerFwdStatus::new, o -> Z.jniPeerFwdStatus(INSTANCE, o),
                ways("floor",
                        (Call<zvJniConnect.OutPeerFwdStatus>) o -> F.outObject(Floors.FWD_STATUS, INSTANCE, 0, o)));
        same("jniPeerFwdStatistic", zvJniConnect.OutPeerFwdStatistic::new, o -> Z.jniPeerFwdStatistic(INSTANCE, o),
                ways("floor", (Call<zvJniConnect.OutPeerFwdStatistic>) o
                        -> F.outObject(Floors.FWD_STATISTIC, INSTANCE, 0, o)));
        same("jniPeerFwdStatUsed", zvJniConnect.OutPeerFwdStatUsed::new, o -> Z.jniPeerFwdStatUsed(INSTANCE, o),
                ways("floor", (Call<zvJniConnect.OutPeerFwdStatUsed>) o
                                -> F.outObject(Floors.FWD_STAT_USED, INSTANCE, 0, o),
                        "jna", (Call<zvJniConnect.OutPeerFwdStatUsed>) o -> JnaLib.peerFwdStatUsed(m, INSTANCE, o)));
    }

    /** Prints the outcome; the status is 1 when any way differed. */
    public void finish() {
        failures.forEach(f -> System.out.println("cross-check FAILED: " + f));
        System.out.println("cross-check: " + (compared - failures.size()) + " of " + compared + " cases agree with the module");
        if (!failures.isEmpty()) System.exit(1);
    }

    public static void main(String[] args) {
        CrossCheck c = new CrossCheck();
        c.common();
        c.finish();
    }
}
