# Files that another user (uid 1000) planted, when root runs kep: folder
# links (with fs.protected_symlinks 0 and 1: kep follows its own rule
# either way), POSIX ACLs (set with vm-acl) and a lock that the file system
# cannot give (ENOLCK). A refusal changes neither the clock nor the record.
user="$VM_HELPERS/vm-drop -u 1000"
acl=$VM_HELPERS/vm-acl
base=/tmp/planted
mkdir -p $base/private $base/pub $base/inherits
chmod 755 $base $base/inherits
chmod 700 $base/private
chmod 1777 $base/pub
dat=$base/private/kep.dat

# le32 N: N as 4 little-endian bytes.
le32() {
    printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))"
    printf "\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"
}
# record FILE: a calibration a day old by which the clock gains 30 s a day,
# so that -d would set the clock back.
record() {
    { le32 $(($(sys_epoch) - 315532800 - 86400)); le32 30; le32 86430; } >"$1"
    chmod 644 "$1"
}

# refused NAME ERROR FILE COMMAND...: exit 255 with ERROR, nothing on
# standard output, the clock and FILE as they were.
refused() {
    _name=$1 _error=$2 _keep=$3
    shift 3
    cp "$_keep" $SCRATCH/kept
    _sys=$(sys_epoch)
    run "$@"
    if [ "$rc" = 255 ] && [ -z "$out" ] && [ "$err" = "$_error" ] && near "$(sys_epoch)" "$_sys" 2 &&
        cmp -s "$_keep" $SCRATCH/kept; then
        pass "$_name"
    else
        fail "$_name" "exit $rc, out '$out', err '$err', clock moved $(($(sys_epoch) - _sys)) s"
    fi
}

# vm-case: folder_link_v_0 folder_link_d_0 folder_link_rr_0 folder_link_n_0 last_link_d_0 no_lock_made_0
# vm-case: folder_link_v_1 folder_link_d_1 folder_link_rr_1 folder_link_n_1 last_link_d_1 no_lock_made_1
for protected in 0 1; do
    echo $protected >/proc/sys/fs/protected_symlinks
    rm -f $base/pub/cal $base/pub/k.dat $dat.lock
    record $dat
    $user ln -s $base/private $base/pub/cal
    $user ln -s $dat $base/pub/k.dat
    named=$base/pub/cal/kep.dat
    why="Reason: the folder $base/pub/cal is a symbolic link that belongs to another user (user 1000)."
    for use in v d rr n; do
        verb=open
        [ $use = n ] && verb=create
        refused folder_link_${use}_$protected "Unable to $verb calibration file $named!
$why" $dat env KEP_DAT=$named $KEP -$use -q
    done
    refused last_link_d_$protected "Unable to open calibration file $base/pub/k.dat!
Reason: it is a symbolic link that belongs to another user (user 1000)." $dat env KEP_DAT=$base/pub/k.dat $KEP -d
    expect no_lock_made_$protected "$(ls $base/private)" kep.dat
done
echo 0 >/proc/sys/fs/protected_symlinks

# ACLs: the trust check of -d sees who else may write, after the mask.
# vm-case: acl_user_d acl_folder_d
record $dat
if $acl $dat u::rw u:1000:rw g::r m::rw o::r; then
    refused acl_user_d "Calibration file $dat is not used to set the clock: its ACL lets user 1000 write it." \
        $dat env KEP_DAT=$dat $KEP -d
    $acl $dat u::rw g::r o::r
    $acl $base/private u::rwx u:1000:rwx g::- m::rwx o::-
    refused acl_folder_d \
        "Calibration file $dat is not used to set the clock: the ACL of the folder $base/private lets user 1000 write it." \
        $dat env KEP_DAT=$dat $KEP -d
    $acl $base/private u::rwx g::- o::-
    # A folder whose default ACL would let uid 1000 write every new file:
    # kep's own record and lock get none, and -d trusts the record.
    $acl -d $base/inherits u::rwx u:1000:rwx g::rx m::rwx o::rx
    run env KEP_DAT=$base/inherits/kep.dat $KEP -n -q
    writable=
    for f in $base/inherits/kep.dat $base/inherits/kep.dat.lock; do
        $user test -w $f && writable="$writable $f"
    done
    made=made
    [ "$rc" = 255 ] && made="exit 255: $err"
    expect default_acl_gives_none "$made/$writable" "made/"
    record $base/inherits/kep.dat
    _sys=$(sys_epoch)
    run env KEP_DAT=$base/inherits/kep.dat $KEP -d
    if [ "$rc" != 255 ] && [ -z "$err" ] && ! near "$(sys_epoch)" "$_sys" 10; then
        pass default_acl_record_trusted
    else
        fail default_acl_record_trusted "exit $rc, err '$err', clock moved $(($(sys_epoch) - _sys)) s"
    fi
    reset_clocks
else
    fail acl_user_d "vm-acl could not set an ACL"
fi

# A lock that the file system refuses (ENOLCK) ends the run: never unlocked.
record $dat
# vm-case: enolck_rr enolck_d
for use in rr d; do
    refused enolck_$use "kep: Unable to lock $dat.lock: No locks available." $dat \
        env VM_FAULT=flock LD_PRELOAD=$VM_HELPERS/libvm-fault.so ASAN_OPTIONS=verify_asan_link_order=0 \
        KEP_DAT=$dat $KEP -$use -q
done
