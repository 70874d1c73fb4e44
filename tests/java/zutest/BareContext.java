// A Context without getApplicationInfo: the lookup of that method fails.
package zutest;

import java.io.File;

public class BareContext {
    public String getPackageName() { return "org.example.bare"; }
    public File getFilesDir() { return new File("/data/data/org.example.bare/files"); }
}
