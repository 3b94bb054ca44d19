package com.zelvane.connect.bench;

import com.zelvane.connect.zvJniConnect;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Supplier;

/**
 * Every case of the run: each bridge method beside its floors (empty native method of its signature, the same plus
 * its library call, the same plus exactly its required JNI calls) and, for a representative set, beside the same
 * library calls made through JNA (here) and the FFM API (in the FFM jar, on VMs that have it).
 *
 * <p>Creating the cases loads nothing native: the objects the loops use sit in {@link H}, initialised by the first
 * loop that runs.
 */
public final class Cases {
    private Cases() {
    }

    /** Sizes of the write and read series; the method table uses the first. */
    public static final int[] SIZES = {64, 1024, 64 * 1024, 1024 * 1024};

    /** A bridge method: its name, what kind of conversion it does, and its Java signature's empty floor. */
    public static final class Method {
        public final String name, kind, signature;
        /** The case name in the method table: sized methods appear at the first size. */
        public final String caseName;

        Method(String name, String kind, String signature) {
            this.name = name;
            this.kind = kind;
            this.signature = signature;
            this.caseName = kind.equals(BYTES) ? name + "@" + SIZES[0] : name;
        }

        /** Whether the bridge adds nothing but the library call: its floor is the library call alone. */
        public boolean passThrough() {
            return kind.equals(PASS);
        }
    }

    public static final String PASS = "pass-through", TEXT_IN = "text in", TEXT_OUT = "text out",
            OUT_OBJECT = "out-object", BYTES = "bytes";

    public static final List<Method> METHODS = List.of(
            new Method("jniSetConfig", TEXT_IN, "S"),
            new Method("jniInitialize", TEXT_IN, "Init"),
            new Method("jniCleanup", PASS, "I"),
            new Method("jniLoginNow", PASS, "II"),
            new Method("jniVersion", TEXT_OUT, "V"),
            new Method("jniSelf", TEXT_OUT, "Is"),
            new Method("jniOpen", TEXT_IN, "IS"),
            new Method("jniClose", PASS, "II"),
            new Method("jniConnected", PASS, "II"),
            new Method("jniEvent", OUT_OBJECT, "IIO"),
            new Method("jniInfo", OUT_OBJECT, "IIO"),
            new Method("jniWrite", BYTES, "IIBI"),
            new Method("jniRead", BYTES, "IIIO"),
            new Method("jniPeek", OUT_OBJECT, "IIO"),
            new Method("jniPend", PASS, "III"),
            new Method("jniServerRequest", TEXT_IN, "ISI"),
            new Method("jniServerReply", OUT_OBJECT, "IO"),
            new Method("jniServerNotify", OUT_OBJECT, "IO"),
            new Method("jniLanScanStart", PASS, "I"),
            new Method("jniLanScanResult", OUT_OBJECT, "IO"),
            new Method("jniPeerFwdStatus", OUT_OBJECT, "IO"),
            new Method("jniPeerFwdStatistic", OUT_OBJECT, "IO"),
            new Method("jniPeerFwdStatUsed", OUT_OBJECT, "IO"),
            new Method("jniPeerFwdCfg", TEXT_IN, "IIIIIS"));

    /** The JNI primitives timed alone, eight per native call. */
    public static final List<String> PRIMITIVES = List.of("GetObjectClass", "GetFieldID", "SetIntField",
            "NewStringUTF16", "NewStringUTF128", "NewByteArray", "GetByteArrayRegion", "SetByteArrayRegion");

    /** The objects and arguments the loops use; initialised, with the native modules, by the first loop. */
    static final class H {
        static final zvJniConnect Z = new zvJniConnect();
        static final Floors F = new Floors();
        static final zvJniConnect.OutEvent EVENT = new zvJniConnect.OutEvent();
        static final zvJniConnect.OutInfo INFO = new zvJniConnect.OutInfo();
        static final zvJniConnect.OutRead READ = new zvJniConnect.OutRead();
        static final zvJniConnect.OutServerReply REPLY = new zvJniConnect.OutServerReply();
        static final zvJniConnect.OutServerNotify NOTIFY = new zvJniConnect.OutServerNotify();
        static final zvJniConnect.OutLanScanResult SCAN = new zvJniConnect.OutLanScanResult();
        static final zvJniConnect.OutPeerFwdStatus FWD_STATUS = new zvJniConnect.OutPeerFwdStatus();
        static final zvJniConnect.OutPeerFwdStatistic FWD_STATISTIC = new zvJniConnect.OutPeerFwdStatistic();
        static final zvJniConnect.OutPeerFwdStatUsed FWD_USED = new zvJniConnect.OutPeerFwdStatUsed();
        static final byte[] BYTES64 = new byte[64];

        static {
            Floors.primInit(EVENT);
        }
    }

    // Arguments of realistic sizes: a configuration of two keys, identities of 32 characters.
    static final String CONFIG = "(ServerAddr){relay.example.net:7000}(InputRecvPrio){0}";
    static final String PEER = "peer-0123456789abcdef0123456789a";
    static final String S1 = "app-0123456789ab", S2 = "key-0123456789abcdef0123456789ab", S3 = "relay.example.net",
            S5 = "/var/lib/zv";
    static final String REQUEST = "request:0123456789abcdef0123456789abcdef0123456789abcdef01234567";
    static final String FWD = "relay.example.net:7001";

    /** Payloads of each size, filled so no page is shared with a zero page. */
    public static byte[] payload(int size) {
        byte[] d = new byte[size];
        for (int i = 0; i < size; i++) d[i] = (byte) i;
        return d;
    }

    /** All cases of this VM, in groups; the FFM cases only where the FFM jar and API are present. */
    public static List<Case> all() {
        List<Case> out = new ArrayList<>();
        bridge(out);
        floors(out);
        sized(out);
        primitives(out);
        Jna.cases(out);
        ffm(out);
        return dedupe(out);
    }

    /** The same empty floor serves every method of its signature; it is timed once, in the first one's group. */
    private static List<Case> dedupe(List<Case> cases) {
        Map<String, Case> byId = new LinkedHashMap<>();
        for (Case c : cases) byId.putIfAbsent(c.id, c);
        return new ArrayList<>(byId.values());
    }

    private static void add(List<Case> out, String kind, String method, Loop loop) {
        out.add(new Case(kind, method, method, 0, loop));
    }

    private static void bridge(List<Case> out) {
        String b = Case.BRIDGE;
        add(out, b, "jniSetConfig", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniSetConfig(CONFIG); return s; });
        add(out, b, "jniInitialize", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniInitialize(0, S1, S2, S3, null, S5, 1, 2, 3, 4, 5, 6, 7, 8); return s; });
        add(out, b, "jniCleanup", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniCleanup(1); return s; });
        add(out, b, "jniLoginNow", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniLoginNow(1, 0); return s; });
        add(out, b, "jniVersion", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniVersion().length(); return s; });
        add(out, b, "jniSelf", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniSelf(1).length(); return s; });
        add(out, b, "jniOpen", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniOpen(1, PEER); return s; });
        add(out, b, "jniClose", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniClose(1, 2); return s; });
        add(out, b, "jniConnected", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniConnected(1, 2); return s; });
        add(out, b, "jniEvent", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniEvent(1, 0, H.EVENT) + H.EVENT.iPrio; return s; });
        add(out, b, "jniInfo", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniInfo(1, 2, H.INFO) + H.INFO.sAddrPub.length(); return s; });
        add(out, b, "jniPeek", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniPeek(1, 2, H.READ) + H.READ.iPrio; return s; });
        add(out, b, "jniPend", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniPend(1, 2, 0); return s; });
        add(out, b, "jniServerRequest", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniServerRequest(1, REQUEST, 0); return s; });
        add(out, b, "jniServerReply", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniServerReply(1, H.REPLY) + H.REPLY.sData.length(); return s; });
        add(out, b, "jniServerNotify", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniServerNotify(1, H.NOTIFY) + H.NOTIFY.sData.length(); return s; });
        add(out, b, "jniLanScanStart", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniLanScanStart(1); return s; });
        add(out, b, "jniLanScanResult", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniLanScanResult(1, H.SCAN) + H.SCAN.Result.length; return s; });
        add(out, b, "jniPeerFwdStatus", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniPeerFwdStatus(1, H.FWD_STATUS) + H.FWD_STATUS.iSessCount; return s; });
        add(out, b, "jniPeerFwdStatistic", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniPeerFwdStatistic(1, H.FWD_STATISTIC) + H.FWD_STATISTIC.iByteCount; return s; });
        add(out, b, "jniPeerFwdStatUsed", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniPeerFwdStatUsed(1, H.FWD_USED) + H.FWD_USED.iRecvByteCount; return s; });
        add(out, b, "jniPeerFwdCfg", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniPeerFwdCfg(1, 1, 2, 3, 4, FWD); return s; });
    }

    private static void empty(List<Case> out, String method, String signature, Loop loop) {
        out.add(new Case(Case.EMPTY, signature, method, 0, loop));
    }

    private static void floors(List<Case> out) {
        // Empty native methods, one per signature, each in the group of the first method that has it.
        empty(out, "jniSetConfig", "S", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eS(CONFIG); return s; });
        empty(out, "jniInitialize", "Init", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eInit(0, S1, S2, S3, null, S5, 1, 2, 3, 4, 5, 6, 7, 8); return s; });
        empty(out, "jniCleanup", "I", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eI(1); return s; });
        empty(out, "jniLoginNow", "II", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eII(1, 0); return s; });
        empty(out, "jniVersion", "V", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eV() == null ? 1 : 0; return s; });
        empty(out, "jniSelf", "Is", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eIs(1) == null ? 1 : 0; return s; });
        empty(out, "jniOpen", "IS", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eIS(1, PEER); return s; });
        empty(out, "jniEvent", "IIO", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eIIO(1, 0, H.EVENT) + H.EVENT.iPrio; return s; });
        empty(out, "jniWrite@" + SIZES[0], "IIBI", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eIIBI(1, 2, H.BYTES64, 0); return s; });
        empty(out, "jniRead@" + SIZES[0], "IIIO", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eIIIO(1, 2, 64, H.READ) + H.READ.iPrio; return s; });
        empty(out, "jniPend", "III", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eIII(1, 2, 0); return s; });
        empty(out, "jniServerRequest", "ISI", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eISI(1, REQUEST, 0); return s; });
        empty(out, "jniServerReply", "IO", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eIO(1, H.REPLY) + H.REPLY.iParam; return s; });
        empty(out, "jniPeerFwdCfg", "IIIIIS", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.eIIIIIS(1, 1, 2, 3, 4, FWD); return s; });

        String l = Case.LIB;
        add(out, l, "jniSetConfig", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libSetConfig(CONFIG); return s; });
        add(out, l, "jniInitialize", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libInitialize(0, S1, S2, S3, null, S5, 1, 2, 3, 4, 5, 6, 7, 8); return s; });
        add(out, l, "jniCleanup", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libCleanup(1); return s; });
        add(out, l, "jniLoginNow", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libLoginNow(1, 0); return s; });
        add(out, l, "jniVersion", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libVersion() == null ? 1 : 0; return s; });
        add(out, l, "jniSelf", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libSelf(1) == null ? 1 : 0; return s; });
        add(out, l, "jniOpen", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libOpen(1, PEER); return s; });
        add(out, l, "jniClose", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libClose(1, 2); return s; });
        add(out, l, "jniConnected", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libConnected(1, 2); return s; });
        add(out, l, "jniEvent", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libEvent(1, 0, H.EVENT) + H.EVENT.iPrio; return s; });
        add(out, l, "jniInfo", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libInfo(1, 2, H.INFO) + H.INFO.iCnntType; return s; });
        add(out, l, "jniPeek", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libPeek(1, 2, H.READ) + H.READ.iPrio; return s; });
        add(out, l, "jniPend", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libPend(1, 2, 0); return s; });
        add(out, l, "jniServerRequest", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libServerRequest(1, REQUEST, 0); return s; });
        add(out, l, "jniServerReply", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libServerReply(1, H.REPLY) + H.REPLY.iParam; return s; });
        add(out, l, "jniServerNotify", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libServerNotify(1, H.NOTIFY); return s; });
        add(out, l, "jniLanScanStart", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libLanScanStart(1); return s; });
        add(out, l, "jniLanScanResult", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libLanScanResult(1, H.SCAN); return s; });
        add(out, l, "jniPeerFwdStatus", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libPeerFwdStatus(1, H.FWD_STATUS) + H.FWD_STATUS.iSessCount; return s; });
        add(out, l, "jniPeerFwdStatistic", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libPeerFwdStatistic(1, H.FWD_STATISTIC) + H.FWD_STATISTIC.iByteCount; return s; });
        add(out, l, "jniPeerFwdStatUsed", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libPeerFwdStatUsed(1, H.FWD_USED) + H.FWD_USED.iRecvByteCount; return s; });
        add(out, l, "jniPeerFwdCfg", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libPeerFwdCfg(1, 1, 2, 3, 4, FWD); return s; });

        String r = Case.REQ;
        add(out, r, "jniSetConfig", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqSetConfig(CONFIG); return s; });
        add(out, r, "jniInitialize", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqInitialize(0, S1, S2, S3, null, S5, 1, 2, 3, 4, 5, 6, 7, 8); return s; });
        add(out, r, "jniVersion", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqVersion().length(); return s; });
        add(out, r, "jniSelf", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqSelf(1).length(); return s; });
        add(out, r, "jniOpen", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqOpen(1, PEER); return s; });
        add(out, r, "jniEvent", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqEvent(1, 0, H.EVENT) + H.EVENT.iPrio; return s; });
        add(out, r, "jniInfo", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqInfo(1, 2, H.INFO) + H.INFO.sAddrPub.length(); return s; });
        add(out, r, "jniPeek", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqPeek(1, 2, H.READ) + H.READ.iPrio; return s; });
        add(out, r, "jniServerRequest", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqServerRequest(1, REQUEST, 0); return s; });
        add(out, r, "jniServerReply", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqServerReply(1, H.REPLY) + H.REPLY.sData.length(); return s; });
        add(out, r, "jniServerNotify", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqServerNotify(1, H.NOTIFY) + H.NOTIFY.sData.length(); return s; });
        add(out, r, "jniLanScanResult", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqLanScanResult(1, H.SCAN) + H.SCAN.Result.length; return s; });
        add(out, r, "jniPeerFwdStatus", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqPeerFwdStatus(1, H.FWD_STATUS) + H.FWD_STATUS.iSessCount; return s; });
        add(out, r, "jniPeerFwdStatistic", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqPeerFwdStatistic(1, H.FWD_STATISTIC) + H.FWD_STATISTIC.iByteCount; return s; });
        add(out, r, "jniPeerFwdStatUsed", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqPeerFwdStatUsed(1, H.FWD_USED) + H.FWD_USED.iRecvByteCount; return s; });
        add(out, r, "jniPeerFwdCfg", n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqPeerFwdCfg(1, 1, 2, 3, 4, FWD); return s; });
    }

    /** jniWrite and jniRead at each size, beside their floors and one allocation plus one memcpy of that size. */
    private static void sized(List<Case> out) {
        for (int size : SIZES) {
            String w = "jniWrite@" + size, r = "jniRead@" + size;
            byte[] d = payload(size);
            out.add(new Case(Case.BRIDGE, w, w, size, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniWrite(1, 2, d, 0); return s; }));
            out.add(new Case(Case.REQ, w, w, size, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqWrite(1, 2, d, 0); return s; }));
            out.add(new Case(Case.MEMCPY, "memcpy@" + size, w, size, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.memcpy(size); return s; }));
            out.add(new Case(Case.BRIDGE, r, r, size, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.Z.jniRead(1, 2, size, H.READ) + H.READ.byBuf.length; return s; }));
            out.add(new Case(Case.REQ, r, r, size, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.reqRead(1, 2, size, H.READ) + H.READ.byBuf.length; return s; }));
            if (size == SIZES[0]) {
                out.add(new Case(Case.LIB, w, w, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libWrite(1, 2, d, 0); return s; }));
                out.add(new Case(Case.LIB, r, r, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.libRead(1, 2, size, H.READ) + H.READ.iPrio; return s; }));
            }
        }
    }

    private static void primitives(List<Case> out) {
        String g = "jni";
        Class<?> cls = zvJniConnect.OutEvent.class;
        out.add(new Case(Case.PRIM, "empty", g, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.primEmpty(H.EVENT); return s; }));
        out.add(new Case(Case.PRIM, "GetObjectClass", g, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.primGetObjectClass(H.EVENT); return s; }));
        out.add(new Case(Case.PRIM, "GetFieldID", g, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.primGetFieldID(cls); return s; }));
        out.add(new Case(Case.PRIM, "SetIntField", g, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.primSetIntField(H.EVENT) + H.EVENT.iSessNow; return s; }));
        out.add(new Case(Case.PRIM, "NewStringUTF16", g, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.primNewStringUTF16(H.EVENT); return s; }));
        out.add(new Case(Case.PRIM, "NewStringUTF128", g, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.primNewStringUTF128(H.EVENT); return s; }));
        out.add(new Case(Case.PRIM, "NewByteArray", g, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.primNewByteArray(H.EVENT); return s; }));
        out.add(new Case(Case.PRIM, "GetByteArrayRegion", g, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.primGetByteArrayRegion(H.BYTES64); return s; }));
        out.add(new Case(Case.PRIM, "SetByteArrayRegion", g, 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += H.F.primSetByteArrayRegion(H.BYTES64) + H.BYTES64[0]; return s; }));
    }

    /** The FFM cases, compiled separately for a VM that has the API; absent elsewhere. */
    @SuppressWarnings("unchecked")
    private static void ffm(List<Case> out) {
        if (Runtime.version().feature() < 22) return;
        try {
            Class<?> c = Class.forName("com.zelvane.connect.bench.ffm.FfmCases");
            out.addAll(((Supplier<List<Case>>) c.getDeclaredConstructor().newInstance()).get());
        } catch (ClassNotFoundException e) {
            // the FFM jar is not on the class path: no FFM cases in this run
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException("FFM cases could not be created", e);
        }
    }
}
