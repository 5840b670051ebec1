type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Char;
  G1: TRec;
  G2: Integer;
  G3: string;
  G4: Double;
  G5: Variant = 2;
  G6: string;
  G7: Boolean;
  C8: Integer;
  I9: Integer;
begin
  try
    try
      with G1 do
        begin
          if True then
            Print(0)
          else
            Print(G2);
          Print(N);
        end;
      case Chr((-G2)) of
        'd'..'e', 'j':
          Dec(G0, Length(G3));
        'l', 'm':
          begin
            begin
              C8 := 4;
              while (C8 > 0) do
              begin
                Dec(C8);
                Print(((2 or Int64(3)) div C8));
                G1.N := G2;
              end;
            end;
          end;
        'n', 'o'..'p':
          Dec(G0, (-1));
      end;
    finally
      case #255 of
        'a', 'c':
          for I9 := Length(G6) downto Length(G6) do
            begin
              G2 := (2147483648 + G2);
              Print(True);
            end;
        'h':
          G1.N := (not (-1));
        'j':
          G2 := G1.N;
        'm', 'n':
          begin
            G2 := High(Int64);
          end;
      else
        Print(((G2 shr G2) xor 2147483648));
      end;
      Print(G6[G1.N]);
    end;
    G5 := (-1);
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
