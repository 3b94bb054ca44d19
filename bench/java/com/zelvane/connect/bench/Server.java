package com.zelvane.connect.bench;

import static com.zelvane.connect.bench.Fixture.F;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.REQUEST;
import static com.zelvane.connect.bench.Fixture.Z;

import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.infra.Blackhole;

/** Server messaging; names as in {@link Lifecycle}. */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class Server {
    @Benchmark public int jniServerRequest_bridge() { return Z.jniServerRequest(INSTANCE, REQUEST, 0); }
    @Benchmark public int jniServerRequest_empty() { return F.eISI(INSTANCE, REQUEST, 0); }
    @Benchmark public int jniServerRequest_lib() { return F.libServerRequest(INSTANCE, REQUEST, 0); }
    @Benchmark public int jniServerRequest_floor() { return F.reqServerRequest(INSTANCE, REQUEST, 0); }

    @Benchmark
    public void jniServerReply_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniServerReply(INSTANCE, f.reply));
        bh.consume(f.reply.sData);
    }
    @Benchmark
    public void jniServerReply_empty(Fixture f, Blackhole bh) {
        bh.consume(F.eIO(INSTANCE, f.reply));
        bh.consume(f.reply.sData);
    }
    @Benchmark
    public void jniServerReply_lib(Fixture f, Blackhole bh) {
        bh.consume(F.libServerReply(INSTANCE, f.reply));
        bh.consume(f.reply.sData);
    }
    @Benchmark
    public void jniServerReply_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqServerReply(INSTANCE, f.reply));
        bh.consume(f.reply.sData);
    }

    @Benchmark
    public void jniServerReply_jna(Fixture f, JnaLib.Mem m, Blackhole bh) {
        bh.consume(JnaLib.serverReply(m, INSTANCE, f.reply));
        bh.consume(f.reply.sData);
    }

    @Benchmark
    public void jniServerNotify_bridge(Fixture f, Blackhole bh) {
        bh.consume(Z.jniServerNotify(INSTANCE, f.notify));
        bh.consume(f.notify.sData);
    }
    @Benchmark
    public void jniServerNotify_lib(Fixture f, Blackhole bh) {
        bh.consume(F.libServerNotify(INSTANCE, f.notify));
        bh.consume(f.notify.sData);
    }
    @Benchmark
    public void jniServerNotify_floor(Fixture f, Blackhole bh) {
        bh.consume(F.reqServerNotify(INSTANCE, f.notify));
        bh.consume(f.notify.sData);
    }
}
