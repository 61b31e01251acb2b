subroutine 
subroutine 

subroutine 

subroutine 
sult_value=max(partial_sum_of[products,another_rather_long_name,&
()(),i=n)]