package com.zelvane.connect.bench;

import static com.zelvane.connect.bench.Fixture.F;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.Z;

import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.infra.Blackhole;

/** LAN scan; names as in {@link Lifecycle}. The benchmark library reports four nodes. */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class LanScan {
    @Benchmark public int jniLanScanStart_bridge() { return Z.jniLanScanStart(INSTANCE); }
    @Benchmark public int jniLanScanStart_lib() { return F.libLanScanStart(INSTANCE); }

    @Benchmark
    public void jniLanScanResult_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniLanScanResult(INSTANCE, f.scan));
        bh.consume(f.scan.Result);
    }
    @Benchmark
    public void jniLanScanResult_lib(Fixture f, Blackhole bh) {
        bh.consume(F.libLanScanResult(INSTANCE, f.scan));
        bh.consume(f.scan.Result);
    }
    @Benchmark
    public void jniLanScanResult_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqLanScanResult(INSTANCE, f.scan));
        bh.consume(f.scan.Result);
    }
    @Benchmark
    public void jniLanScanResult_jna(Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.lanScanResult(m, INSTANCE, f.scan));
        bh.consume(f.scan.Result);
    }
}
