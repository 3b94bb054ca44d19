package com.zelvane.connect.bench;

import com.zelvane.connect.zvJniConnect;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.State;

/**
 * What every benchmark thread calls with: the module, the floors, arguments of realistic sizes, and out-objects of
 * its own, so that threads never write into each other's objects. There is one benchmark class per kind of method;
 * each case is named {@code <native method>_<what>}: {@code bridge} the module, {@code floor} the floor of the
 * method's kind given the method's arguments ({@code passThrough_floor} and {@code textOut_floor} stand for every
 * method of their kind), {@code jna} and {@code ffm} the library call as users of those write it.
 */
@State(Scope.Thread)
public class Fixture {
    public static final zvJniConnect Z = new zvJniConnect();
    public static final Floors F = new Floors();

    // Arguments of realistic sizes: a configuration of two keys, identities of 32 characters.
    public static final String CONFIG = "(ServerAddr){relay.example.net:7000}(InputRecvPrio){0}";
    public static final String PEER = "peer-0123456789abcdef0123456789a";
    public static final String S1 = "app-0123456789ab", S2 = "key-0123456789abcdef0123456789ab",
            S3 = "relay.example.net", S5 = "/var/lib/zv";
    public static final String REQUEST = "request:0123456789abcdef0123456789abcdef0123456789abcdef01234567";
    public static final String FWD = "relay.example.net:7001";
    /** The handles every call names; the benchmark library accepts any. */
    public static final int INSTANCE = 1, SESSION = 2;
    /** The size of the reads and writes outside the throughput series. */
    public static final int SMALL = 64;

    public final zvJniConnect.OutEvent event = new zvJniConnect.OutEvent();
    public final zvJniConnect.OutInfo info = new zvJniConnect.OutInfo();
    public final zvJniConnect.OutRead read = new zvJniConnect.OutRead();
    public final zvJniConnect.OutServerReply reply = new zvJniConnect.OutServerReply();
    public final zvJniConnect.OutServerNotify notify = new zvJniConnect.OutServerNotify();
    public final zvJniConnect.OutLanScanResult scan = new zvJniConnect.OutLanScanResult();
    public final zvJniConnect.OutPeerFwdStatus fwdStatus = new zvJniConnect.OutPeerFwdStatus();
    public final zvJniConnect.OutPeerFwdStatistic fwdStatistic = new zvJniConnect.OutPeerFwdStatistic();
    public final zvJniConnect.OutPeerFwdStatUsed fwdUsed = new zvJniConnect.OutPeerFwdStatUsed();

    /** A payload filled so that no page of it is a shared zero page. */
    public static byte[] payload(int size) {
        byte[] d = new byte[size];
        for (int i = 0; i < size; i++) d[i] = (byte) i;
        return d;
    }
}
