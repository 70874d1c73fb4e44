// A Context whose package name and application info throw: each call leaves a Java exception
// pending, which the library must clear before its next JNI call.
package zutest;

import android.content.pm.ApplicationInfo;
import java.io.File;

public class ThrowingContext {
    public String getPackageName() { throw new SecurityException("no package for you"); }
    public File getFilesDir() { return new File("/data/data/org.example.throwing/files"); }
    public ApplicationInfo getApplicationInfo() { throw new IllegalStateException("no info"); }
}
