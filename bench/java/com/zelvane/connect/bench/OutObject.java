package com.zelvane.connect.bench;

import static com.zelvane.connect.bench.Fixture.F;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.SESSION;
import static com.zelvane.connect.bench.Fixture.Z;

import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.infra.Blackhole;

/**
 * The out-object methods, each beside the out-object floor of its shape; names as in {@link Fixture}. A field of
 * the out-object is consumed after each call.
 */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class OutObject {
    @Benchmark
    public void jniEvent_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniEvent(INSTANCE, 0, f.event));
        bh.consume(f.event.iPrio);
    }
    @Benchmark
    public void jniEvent_floor(Fixture f, Blackhole bh) {
        bh.consume(F.outObject(Floors.EVENT, INSTANCE, 0, f.event));
        bh.consume(f.event.iPrio);
    }
    @Benchmark
    public void jniEvent_jna(Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.event(m, INSTANCE, 0, f.event));
        bh.consume(f.event.iPrio);
    }

    @Benchmark
    public void jniInfo_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniInfo(INSTANCE, SESSION, f.info));
        bh.consume(f.info.sAddrPub);
    }
    @Benchmark
    public void jniInfo_floor(Fixture f, Blackhole bh) {
        bh.consume(F.outObject(Floors.INFO, INSTANCE, SESSION, f.info));
        bh.consume(f.info.sAddrPub);
    }
    @Benchmark
    public void jniInfo_jna(Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.info(m, INSTANCE, SESSION, f.info));
        bh.consume(f.info.sAddrPub);
    }

    @Benchmark
    public void jniPeek_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniPeek(INSTANCE, SESSION, f.read));
        bh.consume(f.read.iPrio);
    }
    @Benchmark
    public void jniPeek_floor(Fixture f, Blackhole bh) {
        bh.consume(F.outObject(Floors.PEEK, INSTANCE, SESSION, f.read));
        bh.consume(f.read.iPrio);
    }

    @Benchmark
    public void jniServerReply_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniServerReply(INSTANCE, f.reply));
        bh.consume(f.reply.sData);
    }
    @Benchmark
    public void jniServerReply_floor(Fixture f, Blackhole bh) {
        bh.consume(F.outObject(Floors.SERVER_REPLY, INSTANCE, 0, f.reply));
        bh.consume(f.reply.sData);
    }
    @Benchmark
    public void jniServerReply_jna(Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.serverReply(m, INSTANCE, f.reply));
        bh.consume(f.reply.sData);
    }

    @Benchmark
    public void jniServerNotify_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniServerNotify(INSTANCE, f.notify));
        bh.consume(f.notify.sData);
    }
    @Benchmark
    public void jniServerNotify_floor(Fixture f, Blackhole bh) {
        bh.consume(F.outObject(Floors.SERVER_NOTIFY, INSTANCE, 0, f.notify));
        bh.consume(f.notify.sData);
    }

    @Benchmark
    public void jniLanScanResult_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniLanScanResult(INSTANCE, f.scan));
        bh.consume(f.scan.Result);
    }
    @Benchmark
    public void jniLanScanResult_floor(Fixture f, Blackhole bh) {
        bh.consume(F.outItems(INSTANCE, f.scan));
        bh.consume(f.scan.Result);
    }
    @Benchmark
    public void jniLanScanResult_jna(Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.lanScanResult(m, INSTANCE, f.scan));
        bh.consume(f.scan.Result);
    }

    @Benchmark
    public void jniPeerFwdStatus_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniPeerFwdStatus(INSTANCE, f.fwdStatus));
        bh.consume(f.fwdStatus.iSessCount);
    }
    @Benchmark
    public void jniPeerFwdStatus_floor(Fixture f, Blackhole bh) {
        bh.consume(F.outObject(Floors.FWD_STATUS, INSTANCE, 0, f.fwdStatus));
        bh.consume(f.fwdStatus.iSessCount);
    }

    @Benchmark
    public void jniPeerFwdStatistic_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniPeerFwdStatistic(INSTANCE, f.fwdStatistic));
        bh.consume(f.fwdStatistic.iByteCount);
    }
    @Benchmark
    public void jniPeerFwdStatistic_floor(Fixture f, Blackhole bh) {
        bh.consume(F.outObject(Floors.FWD_STATISTIC, INSTANCE, 0, f.fwdStatistic));
        bh.consume(f.fwdStatistic.iByteCount);
    }

    @Benchmark
    public void jniPeerFwdStatUsed_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniPeerFwdStatUsed(INSTANCE, f.fwdUsed));
        bh.consume(f.fwdUsed.iRecvByteCount);
    }
    @Benchmark
    public void jniPeerFwdStatUsed_floor(Fixture f, Blackhole bh) {
        bh.consume(F.outObject(Floors.FWD_STAT_USED, INSTANCE, 0, f.fwdUsed));
        bh.consume(f.fwdUsed.iRecvByteCount);
    }
    @Benchmark
    public void jniPeerFwdStatUsed_jna(Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.peerFwdStatUsed(m, INSTANCE, f.fwdUsed));
        bh.consume(f.fwdUsed.iRecvByteCount);
    }
}
