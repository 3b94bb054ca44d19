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
 * Data transfer; names as in {@link Lifecycle}. Cases taking a {@link Payload} run at every size of the series, the
 * others at 64 bytes; {@code memcpy_floor} is one allocation plus one copy of the size, the least a copy can cost.
 */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class Transfer {
    @Benchmark public int jniWrite_bridge(Payload p) { return Z.jniWrite(INSTANCE, SESSION, p.data, 0); }
    @Benchmark public int jniWrite_empty(Fixture f) { return F.eIIBI(INSTANCE, SESSION, f.small, 0); }
    @Benchmark public int jniWrite_lib(Fixture f) { return F.libWrite(INSTANCE, SESSION, f.small, 0); }
    @Benchmark public int jniWrite_floor(Payload p) { return F.reqWrite(INSTANCE, SESSION, p.data, 0); }
    @Benchmark public int jniWrite_jna(Payload p, JnaLib.Mem m) { return JnaLib.write(m, INSTANCE, SESSION, p.data, 0); }

    @Benchmark public int memcpy_floor(Payload p) { return F.memcpy(p.size); }

    @Benchmark
    public void jniRead_bridge(Payload p, Fixture f, Blackhole bh) {
        bh.consume(Z.jniRead(INSTANCE, SESSION, p.size, f.read));
        bh.consume(f.read.byBuf);
    }
    @Benchmark
    public void jniRead_empty(Fixture f, Blackhole bh) {
        bh.consume(F.eIIIO(INSTANCE, SESSION, SMALL, f.read));
        bh.consume(f.read.byBuf);
    }
    @Benchmark
    public void jniRead_lib(Fixture f, Blackhole bh) {
        bh.consume(F.libRead(INSTANCE, SESSION, SMALL, f.read));
        bh.consume(f.read.byBuf);
    }
    @Benchmark
    public void jniRead_floor(Payload p, Fixture f, Blackhole bh) {
        bh.consume(F.reqRead(INSTANCE, SESSION, p.size, f.read));
        bh.consume(f.read.byBuf);
    }
    @Benchmark
    public void jniRead_jna(Payload p, Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.read(m, INSTANCE, SESSION, p.size, f.read));
        bh.consume(f.read.byBuf);
    }

    @Benchmark
    public void jniPeek_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniPeek(INSTANCE, SESSION, f.read));
        bh.consume(f.read.iPrio);
    }
    @Benchmark
    public void jniPeek_lib(Fixture f, Blackhole bh) {
        bh.consume(F.libPeek(INSTANCE, SESSION, f.read));
        bh.consume(f.read.iPrio);
    }
    @Benchmark
    public void jniPeek_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqPeek(INSTANCE, SESSION, f.read));
        bh.consume(f.read.iPrio);
    }

    @Benchmark public int jniPend_bridge() { return Z.jniPend(INSTANCE, SESSION, 0); }
    @Benchmark public int jniPend_empty() { return F.eIII(INSTANCE, SESSION, 0); }
    @Benchmark public int jniPend_lib() { return F.libPend(INSTANCE, SESSION, 0); }
}
