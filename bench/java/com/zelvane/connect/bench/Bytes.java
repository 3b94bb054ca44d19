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
 * The bytes methods at every size of the {@link Payload} series, each beside the bytes floor of its direction;
 * names as in {@link Fixture}. {@code memcpy_floor} is one allocation plus one copy of the size, the least a copy
 * can cost.
 */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class Bytes {
    @Benchmark public int memcpy_floor(Payload p) { return F.memcpy(p.size); }

    @Benchmark public int jniWrite_bridge(Payload p) { return Z.jniWrite(INSTANCE, SESSION, p.data, 0); }
    @Benchmark public int jniWrite_floor(Payload p) { return F.bytesIn(INSTANCE, SESSION, p.data, 0); }
    @Benchmark public int jniWrite_jna(Payload p, JnaLib.Mem m) { return JnaLib.write(m, INSTANCE, SESSION, p.data, 0); }

    @Benchmark
    public void jniRead_bridge(Payload p, Fixture f, Blackhole bh) {
        bh.consume(Z.jniRead(INSTANCE, SESSION, p.size, f.read));
        bh.consume(f.read.byBuf);
    }
    @Benchmark
    public void jniRead_floor(Payload p, Fixture f, Blackhole bh) {
        bh.consume(F.bytesOut(INSTANCE, SESSION, p.size, f.read));
        bh.consume(f.read.byBuf);
    }
    @Benchmark
    public void jniRead_jna(Payload p, Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.read(m, INSTANCE, SESSION, p.size, f.read));
        bh.consume(f.read.byBuf);
    }
}
