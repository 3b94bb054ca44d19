package com.zelvane.connect.bench.ffm;

import static com.zelvane.connect.bench.Fixture.CONFIG;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.SESSION;

import com.zelvane.connect.bench.Fixture;
import com.zelvane.connect.bench.Payload;
import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.infra.Blackhole;

/**
 * The FFM cases beside the module's methods ({@link FfmLib}), named as the other families name theirs:
 * {@code _ffm} with a reused buffer, {@code _ffmArena} with an arena per call. {@code blank_ffm} and
 * {@code blank_ffmCritical} are the API's own call cost, beside the blank JNI call.
 */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class Ffm {
    @Benchmark public void blank_ffm() throws Throwable { FfmLib.blank(); }
    @Benchmark public void blank_ffmCritical() throws Throwable { FfmLib.blankCritical(); }

    @Benchmark public int jniSetConfig_ffm(FfmLib.Mem m) throws Throwable { return FfmLib.setConfig(m, CONFIG); }
    @Benchmark public int jniConnected_ffm() throws Throwable { return FfmLib.connected(INSTANCE, SESSION); }
    @Benchmark public String jniVersion_ffm(FfmLib.Mem m) throws Throwable { return FfmLib.version(m); }

    @Benchmark
    public void jniEvent_ffm(Fixture f, FfmLib.Mem m, Blackhole bh) throws Throwable {
        bh.consume(FfmLib.event(m, INSTANCE, 0, f.event));
        bh.consume(f.event.iPrio);
    }

    @Benchmark
    public void jniInfo_ffm(Fixture f, FfmLib.Mem m, Blackhole bh) throws Throwable {
        bh.consume(FfmLib.info(m, INSTANCE, SESSION, f.info));
        bh.consume(f.info.sAddrPub);
    }

    @Benchmark
    public void jniServerReply_ffm(Fixture f, FfmLib.Mem m, Blackhole bh) throws Throwable {
        bh.consume(FfmLib.serverReply(m, INSTANCE, f.reply));
        bh.consume(f.reply.sData);
    }

    @Benchmark
    public void jniPeerFwdStatUsed_ffm(Fixture f, FfmLib.Mem m, Blackhole bh) throws Throwable {
        bh.consume(FfmLib.peerFwdStatUsed(m, INSTANCE, f.fwdUsed));
        bh.consume(f.fwdUsed.iRecvByteCount);
    }

    @Benchmark
    public void jniLanScanResult_ffm(Fixture f, FfmLib.Mem m, Blackhole bh) throws Throwable {
        bh.consume(FfmLib.lanScanResult(m, INSTANCE, f.scan));
        bh.consume(f.scan.Result);
    }

    @Benchmark
    public int jniWrite_ffm(Payload p, FfmLib.Mem m) throws Throwable {
        return FfmLib.write(m, INSTANCE, SESSION, p.data, 0);
    }

    @Benchmark
    public int jniWrite_ffmArena(Payload p) throws Throwable {
        return FfmLib.writeArena(INSTANCE, SESSION, p.data, 0);
    }

    @Benchmark
    public void jniRead_ffm(Payload p, Fixture f, FfmLib.Mem m, Blackhole bh) throws Throwable {
        bh.consume(FfmLib.read(m, INSTANCE, SESSION, p.size, f.read));
        bh.consume(f.read.byBuf);
    }

    @Benchmark
    public void jniRead_ffmArena(Payload p, Fixture f, Blackhole bh) throws Throwable {
        bh.consume(FfmLib.readArena(INSTANCE, SESSION, p.size, f.read));
        bh.consume(f.read.byBuf);
    }
}
