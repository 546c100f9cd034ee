# fish completion for corvdesk-cli: commands, options and the fixed option values.
# Installed as share/fish/vendor_completions.d/corvdesk-cli.fish.

set -l commands status positions orders accounts probe-history order-history lookup locate order cancel close login logout check help
set -l locate_commands destinations list request accept decline help

complete -c corvdesk-cli -f

# Options of the program, given before the command.
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -s c -l config -r -F -d 'Path to config file'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -s b -l broker -x -a 'dxtrade ibkr' -d 'Override broker type'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -s q -l quiet -d 'Only errors, warnings and hints on standard error'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -l no-quiet -d 'Show the wire trace and connect narration'
complete -c corvdesk-cli -s h -l help -d 'Print help'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Print version'

# The commands.
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a status -d 'Connect and show account status'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a positions -d 'Connect and show open positions'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a orders -d 'Connect and show pending orders'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a accounts -d 'Show accounts'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a probe-history -d 'Probe trade journal and trade history endpoints'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a order-history -d 'Dump order history for a date range'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a lookup -d 'Look up a symbol and show instrument info'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a locate -d 'Short locate operations'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a order -d 'Place a stock order'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a cancel -d 'Cancel a pending order by the id `orders --ids` shows'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a close -d 'Close the whole position in a symbol'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a login -d 'Store the broker login in the credential store'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a logout -d 'Remove the broker login from the credential store'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a check -d 'Check the configuration, the credential store and the way to the broker'
complete -c corvdesk-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'Print the help of the program or of a command'

# Their options.
complete -c corvdesk-cli -n "__fish_seen_subcommand_from status positions orders accounts order-history" -s o -l output -x -a 'table csv json' -d 'Output format'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from order-history" -s a -l account -x -d 'Account ID'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from order-history" -s f -l from -x -d 'Start date (YYYY-MM-DD)'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from order-history" -s t -l to -x -d 'End date (YYYY-MM-DD)'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from orders" -l ids -d 'Show each order'"'"'s id first'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from order" -s o -l output -x -a 'table json' -d 'Output format'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from order" -l limit -x -d 'Limit price'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from order" -l stop -x -d 'Stop price'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from order" -l tif -x -a 'DAY GTC IOC FOK' -d 'Time in force'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from order close" -l dry-run -d 'Show it; send nothing'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from order cancel close" -s y -l yes -d 'Do not ask for confirmation'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from login" -l password-stdin -d 'Read the user name and the password from standard input'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from help" -a "$commands"

# locate and its commands.
complete -c corvdesk-cli -n "__fish_seen_subcommand_from locate; and not __fish_seen_subcommand_from $locate_commands" -a destinations -d 'Show available short locate destinations'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from locate; and not __fish_seen_subcommand_from $locate_commands" -a list -d 'Show current short locate requests'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from locate; and not __fish_seen_subcommand_from $locate_commands" -a request -d 'Request a short locate quote'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from locate; and not __fish_seen_subcommand_from $locate_commands" -a accept -d 'Accept a quoted short locate'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from locate; and not __fish_seen_subcommand_from $locate_commands" -a decline -d 'Decline a quoted short locate'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from locate; and not __fish_seen_subcommand_from $locate_commands" -a help -d 'Print the help of a locate command'
complete -c corvdesk-cli -n "__fish_seen_subcommand_from locate; and __fish_seen_subcommand_from request" -s d -l destination -x -d 'Destination'
