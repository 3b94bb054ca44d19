package com.zelvane.connect.bench;

import static com.zelvane.connect.bench.Fixture.F;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.SESSION;
import static com.zelvane.connect.bench.Fixture.SMALL;
import static com.zelvane.connect.bench.Fixture.Z;

import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.infra.Blackhole;

/**
 * Throughput across threads (run with JMH's {@code -t}): a pass-through method and the methods that look fields up
 * or make objects, each beside its floor ({@code lib} for the pass-through, {@code floor} for the rest). Every
 * thread has out-objects of its own ({@link Fixture}), so only the VM and the module are shared.
 */
@BenchmarkMode(Mode.Throughput)
@OutputTimeUnit(TimeUnit.MICROSECONDS)
public class Scaling {
    @Benchmark public int jniConnected_bridge() { return Z.jniConnected(INSTANCE, SESSION); }
    @Benchmark public int jniConnected_lib() { return F.libConnected(INSTANCE, SESSION); }

    @Benchmark
    public void jniEvent_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniEvent(INSTANCE, 0, f.event));
        bh.consume(f.event.iPrio);
    }
    @Benchmark
    public void jniEvent_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqEvent(INSTANCE, 0, f.event));
        bh.consume(f.event.iPrio);
    }

    @Benchmark
    public void jniInfo_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniInfo(INSTANCE, SESSION, f.info));
        bh.consume(f.info.sAddrPub);
    }
    @Benchmark
    public void jniInfo_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqInfo(INSTANCE, SESSION, f.info));
        bh.consume(f.info.sAddrPub);
    }

    @Benchmark
    public void jniRead_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniRead(INSTANCE, SESSION, SMALL, f.read));
        bh.consume(f.read.byBuf);
    }
    @Benchmark
    public void jniRead_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqRead(INSTANCE, SESSION, SMALL, f.read));
        bh.consume(f.read.byBuf);
    }

    @Benchmark
    public void jniLanScanResult_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniLanScanResult(INSTANCE, f.scan));
        bh.consume(f.scan.Result);
    }
    @Benchmark
    public void jniLanScanResult_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqLanScanResult(INSTANCE, f.scan));
        bh.consume(f.scan.Result);
    }
}
