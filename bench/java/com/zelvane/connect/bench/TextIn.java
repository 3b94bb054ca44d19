package com.zelvane.connect.bench;

import static com.zelvane.connect.bench.Fixture.CONFIG;
import static com.zelvane.connect.bench.Fixture.F;
import static com.zelvane.connect.bench.Fixture.FWD;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.PEER;
import static com.zelvane.connect.bench.Fixture.REQUEST;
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

/** The text-in methods, each beside the text-in floor given its strings; names as in {@link Fixture}. */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class TextIn {
    @Benchmark public int jniSetConfig_bridge() { return Z.jniSetConfig(CONFIG); }
    @Benchmark public int jniSetConfig_floor() { return F.textIn(INSTANCE, CONFIG, null, null, null); }
    @Benchmark public int jniSetConfig_jna() { return JnaLib.setConfig(CONFIG); }

    @Benchmark public int jniInitialize_bridge() { return Z.jniInitialize(0, S1, S2, S3, null, S5, 1, 2, 3, 4, 5, 6, 7, 8); }
    @Benchmark public int jniInitialize_floor() { return F.textIn(INSTANCE, S1, S2, S3, S5); }

    @Benchmark public int jniOpen_bridge() { return Z.jniOpen(INSTANCE, PEER); }
    @Benchmark public int jniOpen_floor() { return F.textIn(INSTANCE, PEER, null, null, null); }

    @Benchmark public int jniServerRequest_bridge() { return Z.jniServerRequest(INSTANCE, REQUEST, 0); }
    @Benchmark public int jniServerRequest_floor() { return F.textIn(INSTANCE, REQUEST, null, null, null); }

    @Benchmark public int jniPeerFwdCfg_bridge() { return Z.jniPeerFwdCfg(INSTANCE, 1, 2, 3, 4, FWD); }
    @Benchmark public int jniPeerFwdCfg_floor() { return F.textIn(INSTANCE, FWD, null, null, null); }
}
