package com.zelvane.connect.bench;

import static com.zelvane.connect.bench.Fixture.F;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.PEER;
import static com.zelvane.connect.bench.Fixture.SESSION;
import static com.zelvane.connect.bench.Fixture.Z;

import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.infra.Blackhole;

/** Sessions and events; names as in {@link Lifecycle}. Out-object fields are consumed after each call. */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class Sessions {
    @Benchmark public int jniOpen_bridge() { return Z.jniOpen(INSTANCE, PEER); }
    @Benchmark public int jniOpen_empty() { return F.eIS(INSTANCE, PEER); }
    @Benchmark public int jniOpen_lib() { return F.libOpen(INSTANCE, PEER); }
    @Benchmark public int jniOpen_floor() { return F.reqOpen(INSTANCE, PEER); }

    @Benchmark public int jniClose_bridge() { return Z.jniClose(INSTANCE, SESSION); }
    @Benchmark public int jniClose_lib() { return F.libClose(INSTANCE, SESSION); }

    @Benchmark public int jniConnected_bridge() { return Z.jniConnected(INSTANCE, SESSION); }
    @Benchmark public int jniConnected_lib() { return F.libConnected(INSTANCE, SESSION); }
    @Benchmark public int jniConnected_jna() { return JnaLib.connected(INSTANCE, SESSION); }

    @Benchmark
    public void jniEvent_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniEvent(INSTANCE, 0, f.event));
        bh.consume(f.event.iPrio);
    }
    @Benchmark
    public void jniEvent_empty(Fixture f, Blackhole bh) {
        bh.consume(F.eIIO(INSTANCE, 0, f.event));
        bh.consume(f.event.iPrio);
    }
    @Benchmark
    public void jniEvent_lib(Fixture f, Blackhole bh) {
        bh.consume(F.libEvent(INSTANCE, 0, f.event));
        bh.consume(f.event.iPrio);
    }
    @Benchmark
    public void jniEvent_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqEvent(INSTANCE, 0, f.event));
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
    public void jniInfo_lib(Fixture f, Blackhole bh) {
        bh.consume(F.libInfo(INSTANCE, SESSION, f.info));
        bh.consume(f.info.sAddrPub);
    }
    @Benchmark
    public void jniInfo_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqInfo(INSTANCE, SESSION, f.info));
        bh.consume(f.info.sAddrPub);
    }
    @Benchmark
    public void jniInfo_jna(Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.info(m, INSTANCE, SESSION, f.info));
        bh.consume(f.info.sAddrPub);
    }
}
