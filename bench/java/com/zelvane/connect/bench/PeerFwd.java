package com.zelvane.connect.bench;

import static com.zelvane.connect.bench.Fixture.F;
import static com.zelvane.connect.bench.Fixture.FWD;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.Z;

import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.infra.Blackhole;

/** Peer forwarding; names as in {@link Lifecycle}. */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class PeerFwd {
    @Benchmark
    public void jniPeerFwdStatus_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniPeerFwdStatus(INSTANCE, f.fwdStatus));
        bh.consume(f.fwdStatus.iSessCount);
    }
    @Benchmark
    public void jniPeerFwdStatus_lib(Fixture f, Blackhole bh) {
        bh.consume(F.libPeerFwdStatus(INSTANCE, f.fwdStatus));
        bh.consume(f.fwdStatus.iSessCount);
    }
    @Benchmark
    public void jniPeerFwdStatus_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqPeerFwdStatus(INSTANCE, f.fwdStatus));
        bh.consume(f.fwdStatus.iSessCount);
    }

    @Benchmark
    public void jniPeerFwdStatistic_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniPeerFwdStatistic(INSTANCE, f.fwdStatistic));
        bh.consume(f.fwdStatistic.iByteCount);
    }
    @Benchmark
    public void jniPeerFwdStatistic_lib(Fixture f, Blackhole bh) {
        bh.consume(F.libPeerFwdStatistic(INSTANCE, f.fwdStatistic));
        bh.consume(f.fwdStatistic.iByteCount);
    }
    @Benchmark
    public void jniPeerFwdStatistic_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqPeerFwdStatistic(INSTANCE, f.fwdStatistic));
        bh.consume(f.fwdStatistic.iByteCount);
    }

    @Benchmark
    public void jniPeerFwdStatUsed_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniPeerFwdStatUsed(INSTANCE, f.fwdUsed));
        bh.consume(f.fwdUsed.iRecvByteCount);
    }
    @Benchmark
    public void jniPeerFwdStatUsed_lib(Fixture f, Blackhole bh) {
        bh.consume(F.libPeerFwdStatUsed(INSTANCE, f.fwdUsed));
        bh.consume(f.fwdUsed.iRecvByteCount);
    }
    @Benchmark
    public void jniPeerFwdStatUsed_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqPeerFwdStatUsed(INSTANCE, f.fwdUsed));
        bh.consume(f.fwdUsed.iRecvByteCount);
    }
    @Benchmark
    public void jniPeerFwdStatUsed_jna(Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.peerFwdStatUsed(m, INSTANCE, f.fwdUsed));
        bh.consume(f.fwdUsed.iRecvByteCount);
    }

    @Benchmark public int jniPeerFwdCfg_bridge() { return Z.jniPeerFwdCfg(INSTANCE, 1, 2, 3, 4, FWD); }
    @Benchmark public int jniPeerFwdCfg_empty() { return F.eIIIIIS(INSTANCE, 1, 2, 3, 4, FWD); }
    @Benchmark public int jniPeerFwdCfg_lib() { return F.libPeerFwdCfg(INSTANCE, 1, 2, 3, 4, FWD); }
    @Benchmark public int jniPeerFwdCfg_floor() { return F.reqPeerFwdCfg(INSTANCE, 1, 2, 3, 4, FWD); }
}
