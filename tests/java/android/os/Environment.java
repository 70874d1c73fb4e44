// Stand-in for android.os.Environment in the JNI tests: the external storage root and the public
// directory types, all settable from the test (null gives the failures the tests need).
package android.os;

import java.io.File;

public class Environment {
    public static String DIRECTORY_MUSIC = "Music";
    public static String DIRECTORY_MOVIES = "Movies";
    public static String DIRECTORY_PICTURES = "Pictures";
    public static String DIRECTORY_DOWNLOADS = "Download";
    public static String storageRoot = "/storage/emulated/0";
    public static boolean throwOnPublic = false;

    public static File getExternalStorageDirectory() {
        return storageRoot == null ? null : new File(storageRoot);
    }

    public static File getExternalStoragePublicDirectory(String type) {
        if (throwOnPublic) throw new IllegalStateException("storage not mounted");
        if (storageRoot == null || type == null) return null;
        return new File(storageRoot, type);
    }
}
