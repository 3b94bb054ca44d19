package com.zelvane.connect.bench;

import static com.zelvane.connect.bench.Fixture.F;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.Z;

import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;

/** The text-out methods and their one floor; names as in {@link Fixture}. */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class TextOut {
    @Benchmark public String textOut_floor() { return F.textOut(INSTANCE); }

    @Benchmark public String jniVersion_bridge() { return Z.jniVersion(); }
    @Benchmark public String jniVersion_jna(JnaLib.Mem m) { return JnaLib.version(m); }
    @Benchmark public String jniSelf_bridge() { return Z.jniSelf(INSTANCE); }
}
