package com.zelvane.connect.bench.ffm;

import static com.zelvane.connect.bench.CrossCheck.ways;
import static com.zelvane.connect.bench.Fixture.CONFIG;
import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.SESSION;
import static com.zelvane.connect.bench.Fixture.Z;

import com.zelvane.connect.bench.CrossCheck;
import com.zelvane.connect.bench.CrossCheck.Call;
import com.zelvane.connect.bench.CrossCheck.Text;
import com.zelvane.connect.bench.Fixture;
import com.zelvane.connect.zvJniConnect;

/** {@link CrossCheck} with the FFM cases as well. */
public final class FfmCrossCheck {
    private FfmCrossCheck() {
    }

    public static void main(String[] args) {
        CrossCheck c = new CrossCheck();
        c.common();
        FfmLib.Mem m = new FfmLib.Mem();
        c.same("jniSetConfig", Text::new, o -> Z.jniSetConfig(CONFIG),
                ways("ffm", (Call<Text>) o -> FfmLib.setConfig(m, CONFIG)));
        c.same("jniVersion", Text::new, o -> { o.text = Z.jniVersion(); return 0; },
                ways("ffm", (Call<Text>) o -> { o.text = FfmLib.version(m); return 0; }));
        c.same("jniConnected", Text::new, o -> Z.jniConnected(INSTANCE, SESSION),
                ways("ffm", (Call<Text>) o -> FfmLib.connected(INSTANCE, SESSION)));
        c.same("jniEvent", zvJniConnect.OutEvent::new, o -> Z.jniEvent(INSTANCE, 0, o),
                ways("ffm", (Call<zvJniConnect.OutEvent>) o -> FfmLib.event(m, INSTANCE, 0, o)));
        c.same("jniInfo", zvJniConnect.OutInfo::new, o -> Z.jniInfo(INSTANCE, SESSION, o),
                ways("ffm", (Call<zvJniConnect.OutInfo>) o -> FfmLib.info(m, INSTANCE, SESSION, o)));
        for (int size : new int[] {Fixture.SMALL, 1 << 20}) {
            byte[] data = Fixture.payload(size);
            c.same("jniWrite " + size, Text::new, o -> Z.jniWrite(INSTANCE, SESSION, data, 0),
                    ways("ffm", (Call<Text>) o -> FfmLib.write(m, INSTANCE, SESSION, data, 0),
                            "ffmArena", (Call<Text>) o -> FfmLib.writeArena(INSTANCE, SESSION, data, 0)));
            c.same("jniRead " + size, zvJniConnect.OutRead::new, o -> Z.jniRead(INSTANCE, SESSION, size, o),
                    ways("ffm", (Call<zvJniConnect.OutRead>) o -> FfmLib.read(m, INSTANCE, SESSION, size, o),
                            "ffmArena",
                            (Call<zvJniConnect.OutRead>) o -> FfmLib.readArena(INSTANCE, SESSION, size, o)));
        }
        c.same("jniServerReply", zvJniConnect.OutServerReply::new, o -> Z.jniServerReply(INSTANCE, o),
                ways("ffm", (Call<zvJniConnect.OutServerReply>) o -> FfmLib.serverReply(m, INSTANCE, o)));
        c.same("jniLanScanResult", zvJniConnect.OutLanScanResult::new, o -> Z.jniLanScanResult(INSTANCE, o),
                ways("ffm", (Call<zvJniConnect.OutLanScanResult>) o -> FfmLib.lanScanResult(m, INSTANCE, o)));
        c.same("jniPeerFwdStatUsed", zvJniConnect.OutPeerFwdStatUsed::new, o -> Z.jniPeerFwdStatUsed(INSTANCE, o),
                ways("ffm", (Call<zvJniConnect.OutPeerFwdStatUsed>) o -> FfmLib.peerFwdStatUsed(m, INSTANCE, o)));
        c.finish();
    }
}
