package com.zelvane.connect.bench;

import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;

/** The sizes of the write and read throughput series, with a payload of each. */
@State(Scope.Thread)
public class Payload {
    @Param({"64", "1024", "65536", "1048576"})
    public int size;

    public byte[] data;

    @Setup
    public void fill() {
        data = Fixture.payload(size);
    }
}
