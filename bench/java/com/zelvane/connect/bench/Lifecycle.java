package com.zelvane.connect.bench;

import static com.zelvane.connect.bench.Fixture.CONFIG;
import static com.zelvane.connect.bench.Fixture.F;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.S1;
import static com.zelvane.connect.bench.Fixture.S2;
import static com.zelvane.connect.bench.Fixture.S3;
import static com.zelvane.connect.bench.Fixture.S5;
import static com.zelvane.connect.bench.Fixture.Z;

import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;

/**
 * Configuration and instance lifecycle. Each method is named {@code <native method>_<what>}: {@code bridge} is the
 * module, {@code empty} an empty native method of its signature (one per signature), {@code lib} the same plus its
 * library call, {@code floor} the library call plus exactly the JNI calls the method must make, {@code jna} and
 * {@code ffm} the library call as users of those write it.
 */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class Lifecycle {
    @Benchmark public int jniSetConfig_bridge() { return Z.jniSetConfig(CONFIG); }
    @Benchmark public int jniSetConfig_empty() { return F.eS(CONFIG); }
    @Benchmark public int jniSetConfig_lib() { return F.libSetConfig(CONFIG); }
    @Benchmark public int jniSetConfig_floor() { return F.reqSetConfig(CONFIG); }
    @Benchmark public int jniSetConfig_jna() { return JnaLib.setConfig(CONFIG); }

    @Benchmark public int jniInitialize_bridge() { return Z.jniInitialize(0, S1, S2, S3, null, S5, 1, 2, 3, 4, 5, 6, 7, 8); }
    @Benchmark public int jniInitialize_empty() { return F.eInit(0, S1, S2, S3, null, S5, 1, 2, 3, 4, 5, 6, 7, 8); }
    @Benchmark public int jniInitialize_lib() { return F.libInitialize(0, S1, S2, S3, null, S5, 1, 2, 3, 4, 5, 6, 7, 8); }
    @Benchmark public int jniInitialize_floor() { return F.reqInitialize(0, S1, S2, S3, null, S5, 1, 2, 3, 4, 5, 6, 7, 8); }

    @Benchmark public int jniCleanup_bridge() { return Z.jniCleanup(INSTANCE); }
    @Benchmark public int jniCleanup_empty() { return F.eI(INSTANCE); }
    @Benchmark public int jniCleanup_lib() { return F.libCleanup(INSTANCE); }

    @Benchmark public int jniLoginNow_bridge() { return Z.jniLoginNow(INSTANCE, 0); }
    @Benchmark public int jniLoginNow_empty() { return F.eII(INSTANCE, 0); }
    @Benchmark public int jniLoginNow_lib() { return F.libLoginNow(INSTANCE, 0); }

    @Benchmark public String jniVersion_bridge() { return Z.jniVersion(); }
    @Benchmark public String jniVersion_empty() { return F.eV(); }
    @Benchmark public String jniVersion_lib() { return F.libVersion(); }
    @Benchmark public String jniVersion_floor() { return F.reqVersion(); }
    @Benchmark public String jniVersion_jna(JnaLib.Mem m) { return JnaLib.version(m); }

    @Benchmark public String jniSelf_bridge() { return Z.jniSelf(INSTANCE); }
    @Benchmark public String jniSelf_empty() { return F.eIs(INSTANCE); }
    @Benchmark public String jniSelf_lib() { return F.libSelf(INSTANCE); }
    @Benchmark public String jniSelf_floor() { return F.reqSelf(INSTANCE); }
}
