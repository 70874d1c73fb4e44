// A Context as far as the directory discovery asks it: package name, files directory and
// application info. Null constructor arguments give null results.
package zutest;

import android.content.pm.ApplicationInfo;
import java.io.File;

public class FakeContext {
    private final String packageName;
    private final String filesDir;
    private final ApplicationInfo info;

    public FakeContext(String packageName, String filesDir, String nativeLibraryDir, boolean hasInfo) {
        this.packageName = packageName;
        this.filesDir = filesDir;
        this.info = hasInfo ? new ApplicationInfo(nativeLibraryDir) : null;
    }

    public String getPackageName() { return packageName; }
    public File getFilesDir() { return filesDir == null ? null : new File(filesDir); }
    public ApplicationInfo getApplicationInfo() { return info; }
}
