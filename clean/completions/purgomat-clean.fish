# fish completion for purgomat-clean: its options, and folders for the
# options that take one.

complete -c purgomat-clean -f
complete -c purgomat-clean -s n -l dry-run -d 'Remove nothing, print what a run would remove'
complete -c purgomat-clean -l delete -d 'Delete directly, whatever the settings say'
complete -c purgomat-clean -l trash -d 'Move into the trash, whatever the settings say'
complete -c purgomat-clean -l data-folder -x -a '(__fish_complete_directories)' -d 'Read the settings from this folder'
complete -c purgomat-clean -l folder -x -a '(__fish_complete_directories)' -d 'Clean this folder instead of the stored ones'
complete -c purgomat-clean -l filter -x -d 'Use this mask instead of the stored filters'
complete -c purgomat-clean -l allow-system-folder -d 'Also clean the root or a folder that holds the home folder'
complete -c purgomat-clean -l older-than -x -d 'Remove only what is at least this old (90s, 30m, 12h, 7d, 2w)'
complete -c purgomat-clean -l larger-than -x -d 'Remove only files of at least this size (512K, 10M, 1G)'
complete -c purgomat-clean -l exclude -x -a '(__fish_complete_directories)' -d 'Never remove names this pattern matches, nor anything below /FOLDER'
complete -c purgomat-clean -s q -l quiet -d 'Print only failures and the summary'
complete -c purgomat-clean -s 0 -l null -d 'End each output line with a NUL byte, for xargs -0'
complete -c purgomat-clean -l undo -d 'Put the files of the last run into the trash back'
complete -c purgomat-clean -s h -l help -d 'Show the help and exit'
complete -c purgomat-clean -s V -l version -d 'Show the version and exit'
