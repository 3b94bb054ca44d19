package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Records;
import com.zelvane.connect.testing.StandIn;
import com.zelvane.connect.zvJniConnect.OutLanScanResult;
import com.zelvane.connect.zvJniConnect.OutLanScanResult.Item;
import java.util.Arrays;
import org.junit.jupiter.api.Test;

/**
 * Runs only with a class path whose scan item class lacks {@code sAddr} (the build puts it ahead of the module's
 * jar), so it is not named like the other test classes, which run with the normal class path.
 */
class LanScanItemWithoutAddr {
    private final zvJniConnect zv = new zvJniConnect();

    @Test
    void theItemClassInUseHasNoAddress() {
        assertThrows(NoSuchFieldException.class, () -> Item.class.getDeclaredField("sAddr"));
    }

    @Test
    void itemsOfAClassWithoutAnAddressGetTheirIdentityAndTheCountIsStillReturned() {
        StandIn.reset();
        script(LAN_SCAN_RESULT, 3, null, Records.scan(3).bytes);
        OutLanScanResult out = new OutLanScanResult();
        assertEquals(3, zv.jniLanScanResult(1, out));
        assertEquals(Arrays.asList("id-0", "id-1", "id-2"), Arrays.stream(out.Result).map(item -> item.sID)
                .collect(java.util.stream.Collectors.toList()));
    }
}
