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

/** The pass-through methods (ints in, an int out) and their one floor; names as in {@link Fixture}. */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class PassThrough {
    @Benchmark public int passThrough_floor() { return F.passThrough(INSTANCE, SESSION); }

    @Benchmark public int jniCleanup_bridge() { return Z.jniCleanup(INSTANCE); }
    @Benchmark public int jniLoginNow_bridge() { return Z.jniLoginNow(INSTANCE, 0); }
    @Benchmark public int jniClose_bridge() { return Z.jniClose(INSTANCE, SESSION); }
    @Benchmark public int jniConnected_bridge() { return Z.jniConnected(INSTANCE, SESSION); }
    @Benchmark public int jniConnected_jna() { return JnaLib.connected(INSTANCE, SESSION); }
    @Benchmark public int jniPend_bridge() { return Z.jniPend(INSTANCE, SESSION, 0); }
    @Benchmark public int jniLanScanStart_bridge() { return Z.jniLanScanStart(INSTANCE); }
}
