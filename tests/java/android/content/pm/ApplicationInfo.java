// Stand-in for android.content.pm.ApplicationInfo: only the field the library reads.
package android.content.pm;

public class ApplicationInfo {
    public String nativeLibraryDir;

    public ApplicationInfo(String nativeLibraryDir) {
        this.nativeLibraryDir = nativeLibraryDir;
    }
}
